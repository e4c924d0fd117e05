// Halved copies of pictures for shrinking draws.
#include "effects/painting/mip_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "gfx/canvas.h"
#include "gfx/surface.h"
#include "rtl/parallel.h"

namespace effects {

std::unique_ptr<gfx::Surface> halfSizeOfRows(const uint32_t* const* rows, int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  const int hw = std::max(w / 2, 1), hh = std::max(h / 2, 1);
  auto out = gfx::Surface::make(hw, hh);
  if (!out) return nullptr;
  const auto halveRows = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      const uint32_t* r0 = rows[y0];
      const uint32_t* r1 = rows[y1];
      uint32_t* o = out->row(y);
      for (int x = 0; x < hw; ++x) {
        const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const uint32_t p[4] = {r0[x0], r0[x1], r1[x0], r1[x1]};
        uint32_t v = 0;
        // Premultiplied channels averaged alike keep colour at or below alpha.
        for (int shift = 0; shift < 32; shift += 8) {
          uint32_t sum = 2;
          for (uint32_t q : p) sum += (q >> shift) & 0xFF;
          v |= (sum >> 2) << shift;
        }
        o[x] = v;
      }
    }
  };
  // A working copy of a large photo is halved in bands on the workers (on one thread it would hold a
  // cancel for a tenth of a second); stamps and their levels are small and stay on the calling thread.
  if (int64_t(hw) * hh >= (int64_t(1) << 20)) rtl::parallelFor(0, hh, 16, halveRows);
  else halveRows(0, hh);
  return out;
}

gfx::ImageRef halfSize(const gfx::ImageRef& image) {
  if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
  std::vector<const uint32_t*> rows(size_t(image->height()));
  for (int y = 0; y < image->height(); ++y) rows[size_t(y)] = image->row(y);
  auto out = halfSizeOfRows(rows.data(), image->width(), image->height());
  return out ? out->snapshot() : nullptr;
}

std::vector<gfx::ImageRef> mipLevels(const gfx::ImageRef& image) {
  std::vector<gfx::ImageRef> levels;
  if (!image) return levels;
  levels.push_back(image);
  while (levels.back()->width() > 1 || levels.back()->height() > 1) {
    gfx::ImageRef next = halfSize(levels.back());
    // Fewer levels would draw the small strokes from a larger one, another picture than asked for.
    if (!next) throw std::bad_alloc();
    levels.push_back(std::move(next));
  }
  return levels;
}

const gfx::ImageRef& nearestMip(const std::vector<gfx::ImageRef>& levels, float scale) {
  static const gfx::ImageRef kNone;
  if (levels.empty()) return kNone;
  if (!(scale > 0) || scale >= 1) return levels.front();
  const int level = int(std::lround(std::log2(1.0 / double(scale))));
  return levels[size_t(std::clamp(level, 0, int(levels.size()) - 1))];
}

gfx::ImageRef scaledWithMips(const gfx::ImageRef& image, int w, int h) {
  if (!image || w <= 0 || h <= 0) return nullptr;
  auto out = gfx::Surface::make(w, h);
  if (!out) return nullptr;
  // The halved copy nearest to the scale, then one linear draw.
  gfx::ImageRef level = image;
  const double scale = std::max(double(w) / image->width(), double(h) / image->height());
  if (scale < 1) {
    const int steps = int(std::lround(std::log2(1.0 / scale)));
    for (int i = 0; i < steps && (level->width() > 1 || level->height() > 1); ++i) {
      gfx::ImageRef next = halfSize(level);
      if (!next) return nullptr;
      level = std::move(next);
    }
  }
  gfx::Canvas canvas(*out);
  canvas.clear(0x00000000u);
  canvas.drawImageRect(level, gfx::Rect{0, 0, float(level->width()), float(level->height())},
                       gfx::Rect{0, 0, float(w), float(h)}, gfx::Sampling::linear());
  return out->snapshot();
}

}  // namespace effects
