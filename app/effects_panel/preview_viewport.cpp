/*
 * Turns the preview box's size and zoom into a crop of the source picture. cropFor first corrects
 * the stored start and only then measures each side from it, so the two steps can't be swapped.
 */
#include "app/effects_panel/preview_viewport.h"

#include <algorithm>

#include "rtl/numbers.h"

namespace app {

namespace {

// The crop's extent along one side, from `start`, as the box at `zoom` asks for it.
int cropExtent(int view, float zoom, int start, int sourceSize) {
  int w = std::min(int(rtl::roundHalfEven(view / zoom)), sourceSize - start);
  // A very high zoom rounds the extent to 0; the box size, or the picture's if smaller, is used
  // instead and then cut at the edge.
  if (w < 1) w = std::min(view, sourceSize);
  if (start + w > sourceSize) w = sourceSize - start;
  return w;
}

}  // namespace

engine::PreviewCrop PreviewViewport::cropFor(int sourceWidth, int sourceHeight) {
  const float z = effectiveZoom();
  const int cropW = int(rtl::roundHalfEven(boxWidth / z));
  const int cropH = int(rtl::roundHalfEven(boxHeight / z));
  // A 300 pixel box at zoom 2 asks for 150 source pixels, so in a 400 wide picture a start of 300
  // becomes 250.
  if (startX > sourceWidth - cropW) startX = std::max(sourceWidth - cropW, 0);
  if (startY > sourceHeight - cropH) startY = std::max(sourceHeight - cropH, 0);
  startX = std::max(startX, 0);
  startY = std::max(startY, 0);
  engine::PreviewCrop crop;
  crop.x = startX;
  crop.y = startY;
  crop.width = cropExtent(boxWidth, z, startX, sourceWidth);
  crop.height = cropExtent(boxHeight, z, startY, sourceHeight);
  crop.viewWidth = boxWidth;
  crop.viewHeight = boxHeight;
  return crop;
}

}  // namespace app
