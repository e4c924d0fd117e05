// Script lines to commands: a tokenizer, then each line's keyword row (script_commands.cpp) reads it.
// Every faulty line adds its message; a line is then dropped or, where a bad argument only falls back to
// its default, kept (any message fails the whole script, so a kept line never runs).
#include <string>
#include <string_view>
#include <vector>

#include "rtl/text_file.h"
#include "script/line_args.h"
#include "script/script_commands.h"
#include "script/script_parser.h"
#include "script/script_text.h"

namespace script {

std::vector<std::string> tokenizeScriptLine(std::string_view line) {
  line = trimBlanks(line);
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const char quote = line[i];
    if (quote == '"' || quote == '\'') {
      // No escapes: the next same quote ends the token (and the next token may start right after it);
      // without one the token runs to the end of the line.
      const size_t close = line.find(quote, i + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      tokens.emplace_back(line.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      const size_t space = line.find(' ', i);
      const size_t end = space == std::string_view::npos ? line.size() : space;
      tokens.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

ParseResult parseScript(const std::vector<std::string>& lines, char decimalSeparator, effects::EffectTable effects) {
  ParseResult result;
  result.commands.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trimBlanks(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> tokens = tokenizeScriptLine(line);
    const LineArgs args(tokens, int(i + 1), decimalSeparator, effects, result);
    const CommandRow* row = findCommandRow(tokens.front());
    if (!row) {
      args.report("Unknown command", tokens.front());
      continue;
    }
    Command command;
    command.lineNumber = int(i + 1);
    command.row = row;
    if (row->read(args, command.args)) result.commands.push_back(std::move(command));
  }
  return result;
}

ParseResult parseScriptText(std::string_view text, char decimalSeparator, effects::EffectTable effects) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  return parseScript(rtl::splitLines(text), decimalSeparator, effects);
}

}  // namespace script
