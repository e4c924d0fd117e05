#include "effects/painting/start_canvas.h"

#include "engine/canvas_prep.h"
#include "gfx/canvas.h"

namespace effects {

bool StartCanvas(const engine::TEffectArgs& a, bool transparentWhenErased) {
  if (a.Preview) {
    gfx::Canvas(*a.Dest).clear(0x00000000u);
    return true;
  }
  const engine::EffectInputs& in = a.ctx->inputs;
  if (in.eraseBackground || in.canvas) engine::PrepareCanvas(a, transparentWhenErased);
  return in.eraseBackground;
}

}  // namespace effects
