/*
 * Clears a preview to transparent and hands a final run to the engine's canvas preparation.
 */
#include "effects/painting/start_canvas.h"

#include "engine/canvas_prep.h"
#include "gfx/canvas.h"

namespace effects {

bool startCanvas(const engine::EffectRun& a, bool transparentWhenErased) {
  if (a.preview) {
    gfx::Canvas(*a.dest).clear(0x00000000u);
    return true;
  }
  const engine::EffectInputs& in = a.ctx->inputs;
  // With neither set, Dest keeps what it held.
  if (in.eraseBackground || in.canvas) engine::prepareCanvas(a, transparentWhenErased);
  return in.eraseBackground;
}

}  // namespace effects
