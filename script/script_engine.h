// Runs a parsed script on one picture: a working picture, named picture slots, and one step per
// command, reported and cancellable between commands.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/text_drawing.h"
#include "gfx/image.h"
#include "script/script_command.h"
#include "script/script_context.h"

namespace engine {
class Session;
}

namespace script {

// The error text of a run the user cancelled (Esc, the editor's Cancel): no failure of the script.
inline constexpr const char* kCancelledByUser = "Cancelled by user";

// The defaults FONT changes and TEXT uses.
struct TextState {
  std::string family = "Arial";
  float size = 24;
  engine::FontStyle style;
  gfx::Color color = 0xFFFFFFFF;
  bool shadow = false;
};

// The most bytes of pictures a run may hold at once unless told otherwise: a quarter of the machine's
// memory (1 GiB when the system does not say).
uint64_t defaultMemoryCeiling();

class ScriptEngine {
public:
  // `session`: the document whose canvas, erase, contour and colour-table options the script sets, in
  // calls on the main thread bound to it (dropped once it is gone). Its effects report to it and stop
  // on its cancel.
  explicit ScriptEngine(engine::Session& session);

  std::function<void(int step, int total, const std::string& label)> onProgress;  // before every command
  std::function<bool()> onCancel;                                                 // polled before every command
  // The pictures a run holds (the working one and every slot, each counted once) together with the one
  // a step is about to make, and an effect's working memory, may not pass this: a few lines that save
  // picture after picture, resize to the largest side, or run a hungry effect on a huge picture would
  // otherwise take all the machine's memory. Such a step is refused with its line.
  uint64_t memoryCeiling = defaultMemoryCeiling();

  // Starts what the steps need of libraries that end the process when they cannot start it (the text
  // library's thread). run() does this before its first step; a caller about to fill memory (reading
  // the picture) may do it sooner.
  static void prepareFor(const std::vector<Command>& script);
  // Runs on the calling thread; never throws. Returns the final working picture, or null with `error`
  // set ("Script is empty", "No image loaded", "Cancelled by user" or the failing line's message).
  gfx::ImageRef run(const std::vector<Command>& script, const gfx::ImageRef& source, const gfx::ImageRef& working,
                    const ScriptContext& context, std::string& error);
  // Slot "src" after a successful run: the document's new source picture.
  const gfx::ImageRef& resultSourceImage() const { return resultSource_; }

private:
  engine::Session* session_;
  gfx::ImageRef working_;
  std::map<std::string, gfx::ImageRef> slots_;
  TextState text_;
  ScriptContext context_;
  gfx::ImageRef resultSource_;
  gfx::ImageRef resetCanvas_;  // the picture the next EFFECT paints over after a RESET
};

// The label a command's step shows ("Save → x", "Resize to 50%x50%", ...).
std::string stepLabel(const Command& command, char decimalSeparator);

}  // namespace script
