// Stippling: renders the photo as black and white dots. Each pixel's brightness is compared with a
// threshold and the rounding error is spread to six later neighbours (Atkinson weights: six eighths
// passed on, two dropped). The result is drawn over whatever the destination already holds.
#include "effects/drawing/stippling.h"

#include <algorithm>
#include <array>
#include <new>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

enum class Slider { Darkening };
}  // namespace

const engine::EffectDescriptor kStipplingEffect = {
    .number = 201,
    .name = "Stippling",
    .scriptId = "Stippling",
    .listText = "Stippling",
    .group = engine::EffectGroup::PenAndInk,
    .sliders = engine::namedSliders<Slider>({{Slider::Darkening, {"darkening", 50}}}),
    .routine = applyStippling,
    .workingMemory = 3,
};

namespace {

struct Settings {
  float threshold;  // a pixel at or above this luma becomes white
  explicit Settings(const engine::EffectRun& a) : threshold(float(a.slider(Slider::Darkening)) / 255.0f) {}
};

float lumaOf(unsigned r, unsigned g, unsigned b) {
  return float(gfx::lumaRec601(double(r), double(g), double(b)) / 255.0);
}

// A pixel that received error is a grey level; its luma is looked up instead of recomputed.
const std::array<float, 256>& greyLuma() {
  static const std::array<float, 256> kTable = [] {
    std::array<float, 256> t{};
    for (unsigned g = 0; g < 256; ++g) t[g] = lumaOf(g, g, g);
    return t;
  }();
  return kTable;
}

void reportRow(const engine::EffectRun& a, int y, int height) {
  a.report.step(*a.dest, int(rtl::roundHalfEven(double(y) / std::max(height - 1, 1) * 100.0)));
}

}  // namespace

void applyStippling(const engine::EffectRun& a) {
  a.report.checkpoint();
  const int width = a.source->width(), height = a.source->height();
  const Settings s(a);
  const std::array<float, 256>& grey = greyLuma();

  // The error travels in each pixel's brightness, quantised to whole grey levels as it arrives. The
  // brightness is that of the straight colour: half-transparent parts get the dots the same photo made
  // opaque would get, not the darker ones of their premultiplied colour.
  // Both tables are left unset and written whole: zeroing a large photo's first would take longer
  // than the brightness pass itself, and could not be cancelled.
  gfx::PixelTable<float> lum;
  gfx::PixelTable<uint8_t> white;
  if (!lum.allocate(size_t(width) * size_t(height)) || !white.allocate(size_t(width) * size_t(height)))
    throw std::bad_alloc();
  rtl::parallelFor(0, height, 32, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = a.source->row(y);
      float* out = &lum[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const uint32_t p = gfx::unpremultiply(src[x]);
        out[x] = lumaOf(gfx::redOf(p), gfx::greenOf(p), gfx::blueOf(p));
      }
    }
  });
  auto diffuseError = [&](int x, int y, float e) {
    if (x < 0 || x >= width || y >= height) return;
    float& l = lum[size_t(y) * size_t(width) + size_t(x)];
    l = grey[size_t(rtl::roundHalfEven(double(std::clamp(l + e, 0.0f, 1.0f)) * 255.0))];
  };

  for (int y = 0; y < height; ++y) {
    if (y % 50 == 0) reportRow(a, y, height);
    for (int x = 0; x < width; ++x) {
      const float luma = lum[size_t(y) * size_t(width) + size_t(x)];
      const float v = luma >= s.threshold ? 1.0f : 0.0f;
      white[size_t(y) * size_t(width) + size_t(x)] = v > 0;
      const float e = (luma - v) / 8.0f;
      diffuseError(x + 1, y, e);
      diffuseError(x + 2, y, e);
      diffuseError(x - 1, y + 1, e);
      diffuseError(x, y + 1, e);
      diffuseError(x + 1, y + 1, e);
      diffuseError(x, y + 2, e);
    }
  }

  // The source's alpha stays; white dots are stored premultiplied, never with colour above alpha.
  auto dots = gfx::PixelBuffer::allocate(width, height, false);
  if (!dots) throw std::bad_alloc();
  rtl::parallelFor(0, height, 32, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = a.source->row(y);
      uint32_t* out = dots->row(y);
      const uint8_t* wr = &white[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const uint32_t alpha = gfx::alphaOf(src[x]);
        out[x] = wr[x] ? gfx::argb(alpha, alpha, alpha, alpha) : gfx::argb(alpha, 0, 0, 0);
      }
    }
  });
  a.report.checkpoint();
  if (auto img = gfx::Image::adopt(std::move(*dots))) {
    gfx::Canvas canvas(*a.dest);
    canvas.drawImage(img, 0, 0, gfx::Sampling::nearest());
  }
}

}  // namespace effects
