// Applying one stroke of the manual brush: the selected effect runs on the stroke's patch of the source
// picture only, painting over the same patch of the result; what it makes is kept where the mask is
// painted and laid over the result with the brush's opacity.
#pragma once
#include <array>

#include "app/panels/manual_brush/stroke_mask.h"
#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {
class Session;
struct EffectDescriptor;
}  // namespace engine

namespace app {

// Everything one stroke needs, taken on the main thread when it starts, so the worker never reads the
// session's pictures or options while the user may change them.
struct StrokeJob {
  MaskPatch mask;
  float opacity = 1;  // 0..1
  const engine::EffectDescriptor* effect = nullptr;
  std::array<int, 5> values{};
  gfx::ImageRef result;  // the picture painted over
  gfx::ImageRef source;
  // The paper texture laid over the effect's patch, when the option is on.
  gfx::ImageRef texture;
  int textureStrength = 0;
  float textureScale = 1;
};

// The source rectangle a stroke with mask `bounds` runs on in a w x h picture: the bounds grown on every
// side by 1 % of the picture's width (height) plus 4 pixels, clipped to the picture. Empty when the
// bounds miss the picture.
gfx::IRect strokePatch(const gfx::IRect& bounds, int w, int h);

// `result` with `effect` (the patch's picture, placed at patch.x, patch.y) laid over it through the
// mask's coverage times `opacity`. Pixels without coverage keep their value exactly. Parts of the patch
// outside the result or the mask are left out. Null when memory is short.
gfx::ImageRef blendThroughMask(const gfx::ImageRef& result, const gfx::Image& effect, const gfx::IRect& patch,
                               const MaskPatch& mask, float opacity);

// Any thread: runs the stroke and returns the new result; null when there is nothing to paint (no
// mask, no pictures, bounds outside the picture). A patch too small for the effect ends by NothingToDo
// and memory running short by std::bad_alloc; these and the effect's cancel and failure exceptions
// reach the caller. Reports progress to `session` like a final run.
gfx::ImageRef applyStroke(engine::Session* session, const StrokeJob& job);

}  // namespace app
