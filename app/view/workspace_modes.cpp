/*
 * Turns frames, pans and zooms into rectangles and positions by plain arithmetic, keeping no state
 * between calls. The crop part converts a frame in view coordinates into whole picture pixels, the
 * divider part clips a vertical bar to the visible picture, and the lens part places a magnifier,
 * picks what it covers and builds its lookup table. Input that selects nothing comes back as
 * nullopt, a hidden divider or an empty table.
 */
#include "app/view/workspace_modes.h"

#include <algorithm>
#include <cmath>

namespace app::modes {

std::optional<gfx::IRect> cropRectangle(gfx::Rect frame, gfx::Point pan, float zoom, int sourceW, int sourceH,
                                        int resultW, int resultH) {
  // Written as a negation so that a NaN zoom is refused along with zero and negative ones.
  if (!(zoom > 0)) return std::nullopt;
  // Truncation toward zero, in double so a huge frame cannot overflow before the clamp below.
  const auto trunc = [](double v) { return std::clamp(std::trunc(v), -1e9, 1e9); };
  const double left = trunc((double(frame.l) - pan.x) / zoom);
  const double top = trunc((double(frame.t) - pan.y) / zoom);
  // The width is truncated apart from left: at zoom 3 a 20-wide frame gives 6 pixels wherever it
  // starts.
  const double right = left + trunc(double(frame.width()) / zoom);
  const double bottom = top + trunc(double(frame.height()) / zoom);
  // Both pictures are cut by the same rectangle, so it must lie inside both.
  const double maxR = std::min(sourceW, resultW), maxB = std::min(sourceH, resultH);
  const double l = std::max(left, 0.0), t = std::max(top, 0.0);
  const double r = std::min(right, maxR), b = std::min(bottom, maxB);
  if (r <= l || b <= t) return std::nullopt;
  return gfx::IRect{int(l), int(t), int(r - l), int(b - t)};
}

gfx::Rect dragEdgeGrip(gfx::Rect frame, Grip grip, gfx::Point mouse) {
  gfx::Rect moved = frame;
  switch (grip) {
    case Grip::Top: moved.t = mouse.y; break;
    case Grip::Bottom: moved.b = mouse.y; break;
    case Grip::Left: moved.l = mouse.x; break;
    case Grip::Right: moved.r = mouse.x; break;
  }
  const bool vertical = grip == Grip::Top || grip == Grip::Bottom;
  const float size = vertical ? moved.height() : moved.width();
  // A step that would go below the minimum is dropped whole, not clamped, so the edge stays where
  // it was.
  return size >= kMinCropEdge ? moved : frame;
}

float cropToolbarTop(float frameTop, float toolbarHeight) {
  const float y = frameTop - toolbarHeight - 6;
  return y < 16 ? frameTop + 6 - std::fabs(frameTop - 6) : y;
}

Divider placeDivider(float dividerX, gfx::Point pan, float zoom, int pictureW, int pictureH, float viewportH) {
  Divider d;
  d.x = dividerX;
  const float shownH = float(pictureH) * zoom;
  const float top = std::max(pan.y, 0.0f);
  const float bottom = std::min(pan.y + shownH, viewportH);
  // A hidden divider hands back dividerX unclamped, so the wanted position survives while the
  // picture is out of view.
  if (pictureW <= 0 || pictureH <= 0 || top >= bottom || pan.y + shownH < 0 || pan.y > viewportH) return d;
  d.visible = true;
  d.top = top;
  d.height = bottom - top;
  d.x = std::clamp(dividerX, pan.x, pan.x + float(pictureW) * zoom);
  return d;
}

gfx::Point lensPosition(gfx::Rect thumb, gfx::Point mouse, gfx::Rect screen) {
  const float size = float(kLensSize);
  gfx::Point p{thumb.l + thumb.width() / 2 - size / 2, thumb.t - size - 10};
  if (p.x + size > screen.r) p.x = mouse.x - size - 20;
  if (p.y + size > screen.b) p.y = mouse.y - size - 20;
  return p;
}

gfx::Point lensCropOrigin(gfx::Point spot, int pictureW, int pictureH, float w, float h) {
  float left = std::max(spot.x * float(pictureW) - w / 2, 0.0f);
  float top = std::max(spot.y * float(pictureH) - h / 2, 0.0f);
  // Pulled back after the zero clamp: a spot at 0.95 of 1000 pixels with w 200 gives 850, then
  // 800.
  if (left + w > float(pictureW)) left = float(pictureW) - w;
  if (top + h > float(pictureH)) top = float(pictureH) - h;
  return {left, top};
}

std::vector<uint32_t> lensDistortionMap(int w, int h) {
  // Negative sizes count as zero, and the early return keeps 1.0 / w from dividing by zero.
  std::vector<uint32_t> map(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  if (map.empty()) return map;
  // Stored values are single precision, each expression is evaluated in double.
  const float invW = float(1.0 / w), invH = float(1.0 / h);
  for (int i = 0; i < h; ++i) {
    const float ny = float(double(i) * invH - 0.5);
    for (int j = 0; j < w; ++j) {
      const float nx = float(double(j) * invW - 0.5);
      const float r2 = float(double(nx) * nx + double(ny) * ny);
      // k is 0.75 at the centre and 1 at the corners, so the middle is magnified by a third.
      const float k = float(1.0 - (1.0 - 2.0 * r2) * 0.25);
      // With w and h 400, the left edge at mid height has k 0.875 and shows column 25.
      const int sx = std::clamp(int(std::nearbyint((double(nx) * k + 0.5) * w)), 0, w - 1);
      const int sy = std::clamp(int(std::nearbyint((double(ny) * k + 0.5) * h)), 0, h - 1);
      map[size_t(i) * size_t(w) + size_t(j)] = uint32_t(sy) * uint32_t(w) + uint32_t(sx);
    }
  }
  return map;
}

}  // namespace app::modes
