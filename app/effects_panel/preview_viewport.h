// The part of the source picture the preview box shows: where its crop starts, how far it is zoomed
// and how large the box is. Previews run on the crop this hands out.
#pragma once
#include "engine/effect_engine.h"

namespace app {

struct PreviewViewport {
  int startX = 0, startY = 0;  // top-left of the previewed crop, source pixels
  float zoom = 1;
  int boxWidth = 300, boxHeight = 300;  // the preview box's size in view pixels

  float effectiveZoom() const { return zoom > 0 ? zoom : 1; }
  // Pulls the crop start back inside a sourceWidth x sourceHeight picture (the clamped start stays) and
  // returns the crop a preview runs on; its width or height is 0 or less when there is nothing to preview.
  engine::PreviewCrop cropFor(int sourceWidth, int sourceHeight);
};

}  // namespace app
