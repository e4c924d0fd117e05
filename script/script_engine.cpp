#include "script/script_engine.h"

#include <algorithm>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>

#include "engine/effect_context.h"
#include "engine/session.h"
#include "gfx/text.h"
#include "rtl/message.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"
#include "script/script_commands.h"
#include "script/script_parser.h"
#include "script/script_run.h"

namespace script {

namespace {

// A command refused with its own message, which reaches the caller unchanged.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

bool usable(const gfx::ImageRef& picture) { return picture && picture->width() > 0 && picture->height() > 0; }

}  // namespace

std::string onLine(int line, const rtl::Message& what) {
  return rtl::Message{"Line %d: %s", {std::to_string(line), what.shown()}}.shown();
}

void fail(const Command& c, const rtl::Message& what) { throw CommandFailure(onLine(c.lineNumber, what)); }

uint64_t pictureBytes(int64_t w, int64_t h) {
  return uint64_t(std::max<int64_t>(0, w)) * uint64_t(std::max<int64_t>(0, h)) * 4;
}

std::string stepLabel(const Command& c, char decimalSeparator) {
  return c.row ? c.row->label(c.args, decimalSeparator).shown() : std::string();
}

// Bytes of the distinct pictures the run holds: the working one and the slots, a shared one once. The
// old pictures are counted with a step's new ones, as they are still held while the step works.
uint64_t ScriptRun::heldBytes() const {
  std::set<const gfx::Image*> counted;
  uint64_t total = 0;
  const auto add = [&](const gfx::ImageRef& p) {
    if (p && counted.insert(p.get()).second) total += pictureBytes(p->width(), p->height());
  };
  add(working);
  add(resetCanvas);
  for (const auto& slot : slots) add(slot.second);
  return total;
}

void ScriptRun::reserve(const Command& c, uint64_t bytes) const {
  if (bytes == 0) return;
  const uint64_t total = heldBytes() + bytes;
  if (total > memoryCeiling)
    fail(c, {"The script's pictures would take %s MB, more than the %s MB a script may use",
             {megabytes(total), megabytes(memoryCeiling)}});
}

const gfx::ImageRef& ScriptRun::listed(const Command& c, int index, Listed kind) const {
  const bool texture = kind == Listed::Texture;
  const std::vector<gfx::ImageRef>& list = texture ? context.textures : context.frames;
  const std::string number = std::to_string(index);
  if (list.empty())
    fail(c, {texture ? "No texture loaded (select a texture first)" : "No frame loaded (select a frame first)", {}});
  if (size_t(index) >= list.size())
    fail(c, {texture ? "Texture #%d not found (only %d available)" : "Frame #%d not found (only %d available)",
             {number, std::to_string(list.size())}});
  if ((texture ? context.texturesShort : context.framesShort).count(size_t(index)) > 0) throw std::bad_alloc();
  const gfx::ImageRef& picture = list[size_t(index)];
  if (!usable(picture)) fail(c, {texture ? "Texture #%d is empty" : "Frame #%d is empty", {number}});
  return picture;
}

uint64_t defaultMemoryCeiling() {
  const uint64_t machine = rtl::physicalMemoryBytes();
  return machine > 0 ? machine / 4 : uint64_t(1) << 30;
}

ScriptEngine::ScriptEngine(engine::Session& session) : session_(&session) {}

void ScriptEngine::prepareFor(const std::vector<Command>& script) {
  if (std::any_of(script.begin(), script.end(), [](const Command& c) { return c.is<TextCommand>(); }))
    gfx::prepareText();
}

gfx::ImageRef ScriptEngine::run(const std::vector<Command>& script, const gfx::ImageRef& source,
                                const gfx::ImageRef& working, const ScriptContext& context, std::string& error) {
  error.clear();
  resultSource_ = nullptr;
  if (script.empty()) {
    error = "Script is empty";
    return nullptr;
  }
  if (!source || !working) {
    error = "No image loaded";
    return nullptr;
  }
  context_ = context;
  slots_.clear();
  resetCanvas_ = nullptr;
  slots_["src"] = source;
  slots_["dst"] = working;
  working_ = working;
  text_ = TextState{};
  ScriptRun steps{*session_, working_, slots_, text_, context_, resetCanvas_, memoryCeiling};
  const char separator = userDecimalSeparator();

  gfx::ImageRef result;
  bool savedErase = true;
  bool remembered = false;
  int line = 0;
  try {
    prepareFor(script);
    steps.onMainThread([&savedErase](engine::Session& s) { savedErase = s.options.eraseBackground; });
    remembered = true;
    const int total = int(script.size());
    // Held for the run: the flags outlive a window that closes meanwhile.
    const std::shared_ptr<engine::RunFlags> flags = session_->run.flags();
    for (int i = 0; i < total; ++i) {
      const Command& c = script[size_t(i)];
      line = c.lineNumber;
      if (onProgress) onProgress(i + 1, total, stepLabel(c, separator));
      if (onCancel && onCancel()) throw engine::RunCancelled();
      // The shared image operations of a step (scaling, blending, enhancing, textures) stop on the
      // session's cancel too, not only the effects.
      const rtl::StopScope stopOnCancel(&flags->cancel);
      if (!c.row) fail(c, {"Unknown command", {}});  // only the parser makes commands, each with its row
      c.row->execute(steps, c);
    }
    result = working_;
    const auto it = slots_.find("src");
    resultSource_ = it == slots_.end() ? nullptr : it->second;
  } catch (const engine::RunCancelled&) {
    error = kCancelledByUser;
  } catch (const rtl::Stopped&) {
    error = kCancelledByUser;
  } catch (const CommandFailure& e) {
    error = e.what();
  } catch (const engine::RunRefused& refused) {
    error = onLine(line, refused.reason);
  } catch (const std::bad_alloc&) {
    error = onLine(line, {"Not enough memory", {}});
  } catch (const std::exception& e) {
    error = onLine(line, {"%s", {e.what()}});
  } catch (...) {
    error = onLine(line, {"Unknown error", {}});
  }
  if (!error.empty()) result = nullptr;
  // CLEAR and NOCLEAR never outlast the run, however it ended.
  if (remembered) {
    try {
      steps.onMainThread([savedErase](engine::Session& s) { s.options.eraseBackground = savedErase; });
    } catch (...) {
      // The session is gone: nothing left to restore.
    }
  }
  return result;
}

}  // namespace script
