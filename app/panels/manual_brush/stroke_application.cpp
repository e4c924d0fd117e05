#include "app/panels/manual_brush/stroke_application.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/effect_engine.h"
#include "engine/paper_texture.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"

namespace app {

gfx::IRect strokePatch(const gfx::IRect& bounds, int w, int h) {
  const gfx::IRect r = bounds.intersect({0, 0, w, h});
  if (r.empty()) return {};
  const double growX = w * 0.01 + 4, growY = h * 0.01 + 4;
  const int x0 = std::max(int(std::floor(r.x - growX)), 0);
  const int y0 = std::max(int(std::floor(r.y - growY)), 0);
  const int pw = std::min(w - x0, int(std::ceil(r.right() + growX)) - x0);
  const int ph = std::min(h - y0, int(std::ceil(r.bottom() + growY)) - y0);
  if (pw <= 0 || ph <= 0) return {};
  return {x0, y0, pw, ph};
}

gfx::ImageRef blendThroughMask(const gfx::ImageRef& result, const gfx::Image& effect, const gfx::IRect& patch,
                               const MaskPatch& mask, float opacity) {
  if (!result) return nullptr;
  auto copy = result->buffer().clone();
  if (!copy) return nullptr;
  const float k = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0;
  // Only where patch, effect picture, result and mask all reach: a mask made for a picture of another
  // size is cut rather than read beyond its end.
  const gfx::IRect area = gfx::IRect{patch.x, patch.y, std::min(patch.w, effect.width()),
                                     std::min(patch.h, effect.height())}
                              .intersect(result->bounds())
                              .intersect(mask.bounds)
                              .intersect({0, 0, mask.width, mask.height});
  for (int y = area.y; y < area.bottom(); ++y) {
    uint32_t* out = copy->row(y);
    const uint32_t* in = effect.row(y - patch.y);
    for (int x = area.x; x < area.right(); ++x) {
      const unsigned cov = mask.at(x, y);
      if (cov == 0) continue;
      // Effect kept by the mask (destination-in), then drawn over the result with the opacity.
      const unsigned a = unsigned(std::lround(float(cov) * k));
      if (a == 0) continue;
      const uint32_t e = in[x - patch.x], r = out[x];
      const unsigned ea = gfx::mulDiv255(gfx::alphaOf(e), a);
      const auto ch = [&](unsigned ec, unsigned rc) {
        return std::min(255u, unsigned(gfx::mulDiv255(ec, a)) + gfx::mulDiv255(rc, 255 - ea));
      };
      out[x] = gfx::argb(std::min(255u, ea + gfx::mulDiv255(gfx::alphaOf(r), 255 - ea)),
                         ch(gfx::redOf(e), gfx::redOf(r)), ch(gfx::greenOf(e), gfx::greenOf(r)),
                         ch(gfx::blueOf(e), gfx::blueOf(r)));
    }
  }
  return gfx::Image::adopt(std::move(*copy), result->isOpaque());
}

gfx::ImageRef applyStroke(engine::Session* session, const StrokeJob& job) {
  if (!job.effect || !job.result || !job.source || job.mask.bounds.empty()) return nullptr;
  const gfx::IRect patch = strokePatch(job.mask.bounds, job.source->width(), job.source->height());
  if (patch.empty()) return nullptr;
  const gfx::ImageRef sourcePatch = job.source->subset(patch);
  // The effect paints over the same patch of the result (an empty canvas where the result is smaller).
  const gfx::ImageRef canvas = job.result->subset(patch.intersect(job.result->bounds()));
  auto dest = gfx::Surface::make(patch.w, patch.h);
  if (!sourcePatch || !dest) throw std::bad_alloc();
  // The patch is too small for the effect: said as a final run on such a picture says it.
  if (!engine::EffectEngine::instance().runNowOver(session, canvas, sourcePatch, *dest, *job.effect, job.values))
    throw engine::NothingToDo();
  gfx::ImageRef made = dest->snapshot();
  if (!made) throw std::bad_alloc();
  if (job.texture && job.texture->width() > 0 && job.texture->height() > 0)
    engine::applyPaperTexture(made, *job.texture, job.textureStrength, job.textureScale);
  gfx::ImageRef blended = blendThroughMask(job.result, *made, patch, job.mask, job.opacity);
  if (!blended) throw std::bad_alloc();
  return blended;
}

}  // namespace app
