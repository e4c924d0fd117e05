/*
 * Blends one picture over another onto a new surface of the base's size, so neither input changes.
 * Both entry points deal with missing pictures first and then share one drawing routine; they
 * differ in whether an overlay of another size is stretched beforehand or drawn at its own size.
 */
#include "engine/image_blend.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gfx/canvas.h"
#include "gfx/surface.h"

namespace engine {

namespace {

// Base, then `top` from the corner through the mode and opacity.
gfx::ImageRef drawOver(const gfx::ImageRef& base, const gfx::ImageRef& top, float opacity, gfx::Blend mode) {
  auto out = gfx::Surface::make(base->width(), base->height());
  if (!out) throw std::bad_alloc();
  gfx::Canvas canvas(*out);
  canvas.clear(0);
  // The surface was just cleared to transparent, so the base's own alpha carries over instead of
  // mixing with leftover pixels.
  canvas.drawImage(base, 0, 0);
  gfx::Paint paint;
  // A NaN opacity would reach the paint as an undefined alpha; it blends nothing instead.
  paint.alpha = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  paint.blend = mode;
  canvas.drawImage(top, 0, 0, gfx::Sampling::nearest(), &paint);
  gfx::ImageRef drawn = out->snapshot();
  if (!drawn) throw std::bad_alloc();
  return drawn;
}

}  // namespace

gfx::ImageRef overlayImage(const gfx::ImageRef& base, const gfx::ImageRef& overlay, float opacity, gfx::Blend mode) {
  if (!base || !overlay) return nullptr;
  return drawOver(base, overlay, opacity, mode);
}

gfx::ImageRef blendImages(const gfx::ImageRef& base, const gfx::ImageRef& overlay, float opacity, gfx::Blend mode) {
  if (!base || !overlay) return base;
  const int w = base->width(), h = base->height();
  gfx::ImageRef top = overlay;
  // Equal sizes skip the resampling, so the overlay's pixels reach the blend unsmoothed; an
  // 800x600 overlay on a 400x300 base is halved each way first.
  if (overlay->width() != w || overlay->height() != h) {
    auto stretched = gfx::Surface::make(w, h);
    if (!stretched) throw std::bad_alloc();
    gfx::Canvas sc(*stretched);
    sc.clear(0);
    sc.drawImageRect(overlay, gfx::Rect::xywh(0, 0, float(overlay->width()), float(overlay->height())),
                     gfx::Rect::xywh(0, 0, float(w), float(h)), gfx::Sampling::mitchell());
    top = stretched->snapshot();
    if (!top) throw std::bad_alloc();
  }
  return drawOver(base, top, opacity, mode);
}

}  // namespace engine
