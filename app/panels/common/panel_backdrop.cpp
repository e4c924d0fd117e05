#include "panel_backdrop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "gfx/canvas.h"
#include "gfx/filters.h"
#include "gfx/path.h"
#include "gfx/pixel.h"
#include "gfx/surface.h"
#include "rtl/parallel.h"

namespace app {
namespace {

// A premultiplied pixel at k/255 of its strength.
uint32_t scaled(uint32_t p, unsigned k) {
  return gfx::argb(gfx::mulDiv255(gfx::alphaOf(p), k), gfx::mulDiv255(gfx::redOf(p), k),
                   gfx::mulDiv255(gfx::greenOf(p), k), gfx::mulDiv255(gfx::blueOf(p), k));
}

// The shade drawn source-over every pixel, worked on the blurred pixels where they lie.
void shade(gfx::PixelBuffer& px) {
  const unsigned keep = 255 - gfx::alphaOf(kBackdropShade);
  const uint32_t over = gfx::premultiply(kBackdropShade);
  rtl::parallelFor(0, px.height(), 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = px.row(y);
      for (int x = 0; x < px.width(); ++x) {
        row[x] = over + scaled(row[x], keep);
      }
    }
  });
}

// Clears what lies outside the rounded window, with anti-aliased edges. Only the four corner squares
// can hold such pixels: the outside of the rounded rectangle is drawn as coverage into a small mask for
// each, and the corner's pixels keep what the mask leaves.
void cutCorners(gfx::PixelBuffer& px, float radius) {
  const int side = std::min({int(std::ceil(radius)) + 1, px.width(), px.height()});
  if (side <= 0) return;
  const float w = float(px.width()), h = float(px.height());
  gfx::Path outside;
  outside.evenOdd = true;
  outside.addRect(gfx::Rect::xywh(0, 0, w, h)).addRoundRect(gfx::Rect::xywh(0, 0, w, h), radius, radius);
  gfx::Paint ink;
  ink.antiAlias = true;
  for (const auto& [x0, y0] :
       {std::pair{0, 0}, {px.width() - side, 0}, {0, px.height() - side}, {px.width() - side, px.height() - side}}) {
    auto mask = gfx::Surface::make(side, side);
    if (!mask) continue;
    gfx::Canvas canvas(*mask);
    canvas.translate(-float(x0), -float(y0));
    canvas.drawPath(outside, ink);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        uint32_t& p = px.row(y0 + y)[x0 + x];
        p = scaled(p, 255 - gfx::alphaOf(mask->row(y)[x]));
      }
  }
}

}  // namespace

gfx::ImageRef makePanelBackdrop(const gfx::ImageRef& snapshot, float scale) {
  if (!snapshot) return snapshot;
  std::optional<gfx::PixelBuffer> px = snapshot->buffer().clone();
  if (!px) return snapshot;
  gfx::blurInPlace(*px, kBackdropBlurSigma, kBackdropBlurSigma, gfx::Tile::Clamp);
  shade(*px);
  cutCorners(*px, kBackdropCornerRadius * scale);
  gfx::ImageRef backdrop = gfx::Image::adopt(std::move(*px));
  return backdrop ? backdrop : snapshot;
}

}  // namespace app
