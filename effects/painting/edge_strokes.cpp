// Edge strokes: a Sobel-like gradient of the photo's grey values, and at every clear edge pixel a short
// symmetric segment along the edge, darkest at the centre, darkening a white (or transparent) sheet.
#include "effects/painting/edge_strokes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

// Grey value of a pixel's own colour: premultiplied bytes would make a half-transparent picture's
// edges half as strong.
inline int greyOf(uint32_t stored) {
  const uint32_t p = gfx::unpremultiply(stored);
  return gfx::lumaPercentTruncated(p);
}

// Takes `darkness` off blue, green and red; on a transparent sheet an untouched pixel first becomes
// opaque white and every darkened pixel ends opaque.
inline void darken(uint32_t& px, int64_t darkness, bool transparentSheet) {
  uint32_t p = px;
  if (transparentSheet && gfx::alphaOf(p) == 0) p = 0xFFFFFFFFu;
  auto sub = [darkness](uint32_t c) { return uint32_t(std::clamp<int64_t>(int64_t(c) - darkness, 0, 255)); };
  const uint32_t a = transparentSheet ? 255u : gfx::alphaOf(p);
  px = gfx::argb(a, sub(gfx::redOf(p)), sub(gfx::greenOf(p)), sub(gfx::blueOf(p)));
}

}  // namespace

void renderEdgeStrokes(const gfx::ImageRef& source, gfx::Surface* surface, const EdgeStrokes& how) {
  if (!source || !surface) return;
  const int threshold = how.threshold > 0 ? how.threshold : 24;
  const int tone = std::clamp(how.tone, 0, 255);
  const int strength = how.strength > 0 ? how.strength : 60;

  {
    gfx::Canvas canvas(*surface);
    canvas.save();
    canvas.clear(0x00000000u);
    canvas.restore();
  }
  surface->flush();

  // The pixels of an immutable image are read directly: it is the source copy.
  const gfx::Image& src = *source;
  const int width = src.width(), height = src.height();
  if (width < 3 || height < 3) return;

  bool transparentSource = false;
  for (int y = 0; y < height && !transparentSource; ++y) {
    const uint32_t* row = src.row(y);
    for (int x = 0; x < width; ++x)
      if (gfx::alphaOf(row[x]) != 255) {
        transparentSource = true;
        break;
      }
  }

  auto sheet = gfx::Surface::make(width, height);
  if (!sheet) throw std::bad_alloc();
  {
    gfx::Canvas canvas(*sheet);
    canvas.clear(transparentSource ? 0x00000000u : 0xFFFFFFFFu);
  }

  // The picture is taken to go on beyond its edges as its edge pixels do, so that the outermost rows
  // and columns get the strokes of edges running out of the picture as inner ones get them from both
  // sides: gradients are read at the nearest edge pixel, and centres up to a stroke's reach outside
  // the picture lay their strokes into it. The grey plane holds that border as well.
  const int64_t longest = (int64_t(255 / 4) * strength) / 50 + 1;  // the longest half-stroke
  const int margin = int(std::min<int64_t>(longest, std::max(width, height))) + 1;
  const int paddedW = width + 2 * margin, paddedH = height + 2 * margin;
  const size_t count = size_t(paddedW) * size_t(paddedH);
  std::vector<uint8_t> grey(count);
  std::vector<int16_t> gxs(count, 0), gys(count, 0);
  rtl::parallelFor(0, paddedH, 32, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* row = src.row(std::clamp(y - margin, 0, height - 1));
      uint8_t* g = &grey[size_t(y) * paddedW];
      for (int x = 0; x < paddedW; ++x) g[x] = uint8_t(greyOf(row[std::clamp(x - margin, 0, width - 1)]));
    }
  });
  rtl::parallelFor(1, paddedH - 1, 32, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint8_t* up = &grey[size_t(y - 1) * paddedW];
      const uint8_t* mid = &grey[size_t(y) * paddedW];
      const uint8_t* dn = &grey[size_t(y + 1) * paddedW];
      int16_t* gxr = &gxs[size_t(y) * paddedW];
      int16_t* gyr = &gys[size_t(y) * paddedW];
      for (int x = 1; x <= paddedW - 2; ++x) {
        const int gx = (up[x - 1] + 2 * mid[x - 1] + dn[x - 1] - up[x + 1] - 2 * mid[x + 1] - dn[x + 1]) / 4;
        const int gy = (up[x - 1] + 2 * up[x] + up[x + 1] - dn[x - 1] - 2 * dn[x] - dn[x + 1]) / 4;
        gxr[x] = int16_t(std::clamp(gx, -255, 255));
        gyr[x] = int16_t(std::clamp(gy, -255, 255));
      }
    }
  });

  // The strokes, in scan order: later ones darken what earlier ones left.
  const int64_t extra = (150 - tone) / 4;
  for (int y = 1 - margin; y <= height - 2 + margin; ++y) {
    for (int x = 1 - margin; x <= width - 2 + margin; ++x) {
      const size_t at = size_t(y + margin) * paddedW + size_t(x + margin);
      const int gx = gxs[at], gy = gys[at];
      const int magnitude = (std::abs(gx) + std::abs(gy)) / 2;
      if (magnitude < threshold || std::abs(std::abs(gx) - std::abs(gy)) <= 1) continue;
      const double angle = gx != 0 ? std::atan(double(gy) / double(gx)) + 1.5707 : 3.14159;
      const int64_t n = (int64_t(magnitude / 4) * strength) / 50;
      if (n <= 0) continue;
      const double c = std::cos(angle), s = std::sin(angle);
      const int64_t base = (int64_t(magnitude / 2) * strength) / 50;
      for (int64_t j = 0; j <= n; ++j) {
        const int64_t darkness = base - j - extra;
        if (darkness <= 0) break;
        const int64_t dx = int64_t(std::floor(double(j) * c)), dy = int64_t(std::floor(double(j) * s));
        const int64_t x1 = x - dx, y1 = y - dy, x2 = x + dx, y2 = y + dy;
        if (x1 >= 0 && x1 < width && y1 >= 0 && y1 < height)
          darken(sheet->row(int(y1))[x1], darkness, transparentSource);
        if (x2 >= 0 && x2 < width && y2 >= 0 && y2 < height)
          darken(sheet->row(int(y2))[x2], darkness, transparentSource);
      }
    }
  }

  sheet->flush();
  const gfx::ImageRef strokes = sheet->snapshot();
  if (!strokes) throw std::bad_alloc();
  gfx::Canvas canvas(*surface);
  canvas.save();
  canvas.drawImage(strokes, 0, 0);
  canvas.restore();
  surface->flush();
}

void edgeStrokeOverlay(const gfx::ImageRef& source, gfx::Surface* dest, const EdgeOverlay& how) {
  if (!source || !dest) return;
  if (source->width() <= 0 || source->height() <= 0) return;
  auto scratch = gfx::Surface::make(source->width(), source->height());
  if (!scratch) throw std::bad_alloc();
  renderEdgeStrokes(source, scratch.get(), how.strokes);
  scratch->flush();
  const gfx::ImageRef strokes = scratch->snapshot();
  if (!strokes) throw std::bad_alloc();

  gfx::Paint paint;
  paint.blend = how.blend == 1 ? gfx::Blend::Darken : how.blend == 2 ? gfx::Blend::Overlay : gfx::Blend::Multiply;
  paint.alpha = float(std::clamp(how.opacity, 0, 100)) / 100.0f;
  gfx::Canvas canvas(*dest);
  canvas.save();
  canvas.drawImage(strokes, 0, 0, {}, &paint);
  canvas.restore();
  dest->flush();
}

}  // namespace effects
