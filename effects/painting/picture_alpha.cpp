/*
 * Prepares a picture's colours for painting and puts its transparency back afterwards.
 * opaqueColors runs before the first stroke, and layPictureAlphaOn runs once on the finished
 * canvas. paintingSoFar applies that last step to a copy, so strokes still to come land on an
 * opaque canvas.
 */
#include "effects/painting/picture_alpha.h"

#include <algorithm>

#include "gfx/pixel.h"
#include "rtl/parallel.h"

namespace effects {

gfx::ImageRef opaqueColors(const gfx::ImageRef& picture) {
  if (!picture) return picture;
  const int w = picture->width(), h = picture->height();
  bool translucent = false;
  for (int y = 0; y < h && !translucent; ++y) {
    const uint32_t* row = picture->row(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t a = gfx::alphaOf(row[x]);
      if (a < 255 && a >= uint32_t(kEmptyAlpha)) {
        translucent = true;
        break;
      }
    }
  }
  if (!translucent) return picture;
  auto out = gfx::Surface::makeFrom(*picture);
  if (!out) return nullptr;
  rtl::parallelFor(0, h, 32, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* row = out->row(y);
      // Premultiplied red 20 at alpha 51 becomes 20 * 255 / 51 = 100 at alpha 255.
      for (int x = 0; x < w; ++x)
        if (gfx::alphaOf(row[x]) >= uint32_t(kEmptyAlpha)) row[x] = gfx::unpremultiply(row[x]) | 0xFF000000u;
    }
  });
  return out->takeImage();
}

void layPictureAlphaOn(gfx::Surface& painting, const gfx::Image& picture) {
  const int w = std::min(painting.width(), picture.width()), h = std::min(painting.height(), picture.height());
  rtl::parallelFor(0, h, 32, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* out = painting.row(y);
      const uint32_t* in = picture.row(y);
      for (int x = 0; x < w; ++x) {
        const uint32_t a = gfx::alphaOf(in[x]);
        if (a == 255) continue;
        const uint32_t p = out[x];
        // Scaling all four channels alike keeps the pixel premultiplied: opaque red 200 under
        // alpha 51 becomes red 40 at alpha 51, and alpha 0 clears it.
        out[x] = gfx::argb(gfx::mulDiv255(gfx::alphaOf(p), a), gfx::mulDiv255(gfx::redOf(p), a),
                           gfx::mulDiv255(gfx::greenOf(p), a), gfx::mulDiv255(gfx::blueOf(p), a));
      }
    }
  });
}

gfx::ImageRef paintingSoFar(const engine::RunReporter& report, const gfx::Surface& painting,
                            const gfx::Image* picture) {
  gfx::ImageRef snap = report.snapshot(painting);
  if (!picture || !snap) return snap;
  // Laid on the canvas itself, the alpha would multiply in again with every picture shown: 51,
  // then 10.
  auto shown = gfx::Surface::makeFrom(*snap);
  if (!shown) return nullptr;
  layPictureAlphaOn(*shown, *picture);
  return shown->takeImage();
}

}  // namespace effects
