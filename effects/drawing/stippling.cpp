// Stippling: renders the photo as black and white dots. Each pixel's brightness is compared with a
// threshold and the rounding error is spread to six later neighbours (Atkinson weights: six eighths
// passed on, two dropped). The result is drawn over whatever the destination already holds.
#include "effects/drawing/stippling.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/colour.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

struct Settings {
  float threshold;  // "darkening": a pixel at or above this luma becomes white
  explicit Settings(const engine::EffectRun& a) : threshold(float(a.p1) / 255.0f) {}
};

float lumaOf(unsigned r, unsigned g, unsigned b) {
  return float(gfx::lumaRec601(double(r), double(g), double(b)) / 255.0);
}

// A pixel that received error is a grey level; its luma is looked up instead of recomputed.
const std::array<float, 256>& greyLuma() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (unsigned g = 0; g < 256; ++g) t[g] = lumaOf(g, g, g);
    return t;
  }();
  return table;
}

// A preview shows the destination as it stands; a final run only advances the progress display.
void reportRow(const engine::EffectRun& a, int y, int H) {
  const int pct = int(rtl::roundHalfEven(double(y) / std::max(H - 1, 1) * 100.0));
  if (a.preview) a.report.showPartial(*a.dest, pct);
  else a.report.progress(pct);
}

}  // namespace

void applyStippling(const engine::EffectRun& a) {
  a.report.checkpoint();
  const int W = a.source->width(), H = a.source->height();
  const Settings s(a);
  const std::array<float, 256>& grey = greyLuma();

  // The error travels in each pixel's brightness, quantised to whole grey levels as it arrives. The
  // brightness is that of the straight colour: half-transparent parts get the dots the same photo made
  // opaque would get, not the darker ones of their premultiplied colour.
  std::vector<float> lum(size_t(W) * size_t(H));
  rtl::parallelFor(0, H, 32, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = a.source->row(y);
      float* out = &lum[size_t(y) * size_t(W)];
      for (int x = 0; x < W; ++x) {
        const uint32_t p = gfx::unpremultiply(src[x]);
        out[x] = lumaOf(gfx::redOf(p), gfx::greenOf(p), gfx::blueOf(p));
      }
    }
  });
  auto DiffuseStippleError = [&](int x, int y, float e) {
    if (x < 0 || x >= W || y >= H) return;
    float& l = lum[size_t(y) * size_t(W) + size_t(x)];
    l = grey[size_t(rtl::roundHalfEven(double(std::clamp(l + e, 0.0f, 1.0f)) * 255.0))];
  };

  std::vector<uint8_t> white(size_t(W) * size_t(H));
  for (int y = 0; y < H; ++y) {
    if (y % 50 == 0) reportRow(a, y, H);
    for (int x = 0; x < W; ++x) {
      const float L = lum[size_t(y) * size_t(W) + size_t(x)];
      const float v = L >= s.threshold ? 1.0f : 0.0f;
      white[size_t(y) * size_t(W) + size_t(x)] = v > 0;
      const float e = (L - v) / 8.0f;
      DiffuseStippleError(x + 1, y, e);
      DiffuseStippleError(x + 2, y, e);
      DiffuseStippleError(x - 1, y + 1, e);
      DiffuseStippleError(x, y + 1, e);
      DiffuseStippleError(x + 1, y + 1, e);
      DiffuseStippleError(x, y + 2, e);
    }
  }

  // The source's alpha stays; white dots are stored premultiplied, never with colour above alpha.
  auto dots = gfx::PixelBuffer::allocate(W, H, false);
  if (!dots) return;
  for (int y = 0; y < H; ++y) {
    const uint32_t* src = a.source->row(y);
    uint32_t* out = dots->row(y);
    const uint8_t* wr = &white[size_t(y) * size_t(W)];
    for (int x = 0; x < W; ++x) {
      const uint32_t alpha = gfx::alphaOf(src[x]);
      out[x] = wr[x] ? gfx::argb(alpha, alpha, alpha, alpha) : gfx::argb(alpha, 0, 0, 0);
    }
  }
  if (auto img = gfx::Image::adopt(std::move(*dots))) {
    gfx::Canvas canvas(*a.dest);
    canvas.drawImage(img, 0, 0, gfx::Sampling::nearest());
  }
}

const engine::EffectDescriptor kStipplingEffect = {
    .number = 201,
    .name = "Stippling",
    .listText = "Stippling",
    .group = engine::EffectGroup::PenAndInk,
    .sliders = {{
        {"darkening", 50},
        {"", 0},
        {"", 0},
        {"", 0},
        {"", 0}}},
    .routine = applyStippling,
};

}  // namespace effects
