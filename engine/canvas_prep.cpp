/*
 * Gives a run's destination its starting pixels, either one flat colour or the captured canvas.
 */
#include "engine/canvas_prep.h"

#include "gfx/canvas.h"

namespace engine {

void prepareCanvas(const EffectRun& a, bool transparentWhenErased) {
  if (!a.dest || !a.ctx) return;
  gfx::Canvas canvas(*a.dest);
  const EffectInputs& in = a.ctx->inputs;
  if (in.eraseBackground) {
    canvas.clear(transparentWhenErased ? 0x00000000u : 0xFFFFFFFFu);
    return;
  }
  // Without a captured canvas this clear alone decides the result, a fully transparent Dest.
  canvas.clear(0x00000000u);
  if (in.canvas) canvas.drawImage(in.canvas, 0, 0);
}

}  // namespace engine
