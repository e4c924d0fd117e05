// The script's commands, one row each: its keyword, how its line is read, how its step is labelled and
// what the step does. Adding a command is a struct in script_command.h and a row here.
#pragma once
#include <string_view>

#include "rtl/message.h"
#include "script/script_command.h"

namespace script {

class LineArgs;
struct ScriptRun;

struct CommandRow {
  std::string_view keyword;
  // Fills the command's arguments from the line; false when the line is dropped (its message added).
  bool (*read)(const LineArgs& line, CommandArgs& args);
  // The step's label, as a message so that it can be shown in the user's language.
  rtl::Message (*label)(const CommandArgs& args, char decimalSeparator);
  // Runs the step; a failure ends it through `fail`, naming the line.
  void (*execute)(ScriptRun& run, const Command& command);
};

// The row of a keyword (any case), or null.
const CommandRow* findCommandRow(std::string_view keyword);

}  // namespace script
