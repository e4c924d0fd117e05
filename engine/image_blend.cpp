#include "engine/image_blend.h"

#include <algorithm>
#include <cmath>

#include "gfx/canvas.h"
#include "gfx/surface.h"

namespace engine {

gfx::ImageRef blendImages(const gfx::ImageRef& base, const gfx::ImageRef& overlay, float opacity, gfx::Blend mode) {
  if (!base || !overlay) return base;
  // A NaN opacity would reach the paint as an undefined alpha; it blends nothing instead.
  opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  const int w = base->width(), h = base->height();
  auto out = gfx::Surface::make(w, h);
  if (!out) return base;
  gfx::Canvas canvas(*out);
  canvas.clear(0);
  canvas.drawImage(base, 0, 0);

  gfx::ImageRef top = overlay;
  if (overlay->width() != w || overlay->height() != h) {
    auto stretched = gfx::Surface::make(w, h);
    if (!stretched) return base;
    gfx::Canvas sc(*stretched);
    sc.clear(0);
    sc.drawImageRect(overlay, gfx::Rect::xywh(0, 0, float(overlay->width()), float(overlay->height())),
                     gfx::Rect::xywh(0, 0, float(w), float(h)), gfx::Sampling::mitchell());
    top = stretched->snapshot();
    if (!top) return base;
  }

  gfx::Paint paint;
  paint.alpha = opacity;
  paint.blend = mode;
  canvas.drawImage(top, 0, 0, gfx::Sampling::nearest(), &paint);
  auto result = out->snapshot();
  return result ? result : base;
}

}  // namespace engine
