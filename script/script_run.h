// The state one script run works on, and the steps its commands share: failing with the line, asking
// the window on its thread, keeping the pictures under the memory ceiling, finding listed pictures.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/effect_context.h"
#include "engine/session.h"
#include "gfx/image.h"
#include "rtl/main_thread.h"
#include "rtl/message.h"
#include "script/script_command.h"
#include "script/script_context.h"
#include "script/script_engine.h"

namespace script {

// "Line N: " and the message, in the language messages are shown in.
std::string onLine(int line, const rtl::Message& what);
// Ends the step with its line's message, which reaches the caller unchanged.
[[noreturn]] void fail(const Command& c, const rtl::Message& what);

// The bytes of a w x h picture (0 for a side below 1).
uint64_t pictureBytes(int64_t w, int64_t h);

struct ScriptRun {
  engine::Session& session;
  gfx::ImageRef& working;
  std::map<std::string, gfx::ImageRef>& slots;
  TextState& text;
  const ScriptContext& context;
  gfx::ImageRef& resetCanvas;  // the picture the next EFFECT paints over after a RESET
  uint64_t memoryCeiling;

  // Refuses the step when the pictures the run holds and the `bytes` it is about to make would pass the
  // ceiling.
  void reserve(const Command& c, uint64_t bytes) const;

  enum class Listed { Texture, Frame };
  // The picture `#index` names among the context's textures or frames, or the line's error; one that
  // memory could not decode throws std::bad_alloc.
  const gfx::ImageRef& listed(const Command& c, int index, Listed kind) const;

  // Runs `write` on the main thread with the session, and waits for it. A session that is gone ends the
  // run as a cancel: there is nobody left to hand a result to.
  template <typename F>
  void onMainThread(F&& write) const {
    engine::Session* s = &session;
    if (!rtl::synchronize(s->callOwner(), [s, &write] { write(*s); })) throw engine::RunCancelled();
  }

private:
  uint64_t heldBytes() const;
};

}  // namespace script
