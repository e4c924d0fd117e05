// Vibrance finishing pass: per pixel on unpremultiplied colour, saturation and vibrance around the
// pixel's luma, contrast around 0.5, skin hues spared, then mixed with the input and premultiplied again.
#include "effects/painting/vibrance_pop.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {

namespace {

// The settings as the pixel arithmetic takes them: clamped and divided by 100.
struct Fractions {
  float vibrance, saturation, contrast, skinProtect, mix;
  explicit Fractions(const VibranceSettings& s)
      : vibrance(float(std::clamp(s.vibrance, -100, 100)) / 100.0f),
        saturation(float(std::clamp(s.saturation, -100, 100)) / 100.0f),
        contrast(float(std::clamp(s.contrast, -100, 100)) / 100.0f),
        skinProtect(float(std::clamp(s.skinProtect, 0, 100)) / 100.0f),
        mix(float(std::clamp(s.mix, 0, 100)) / 100.0f) {}
};

uint32_t processedPixel(uint32_t px, const Fractions& st) {
  const uint32_t alpha = gfx::alphaOf(px);
  const uint32_t red = gfx::redOf(px), green = gfx::greenOf(px), blue = gfx::blueOf(px);
  float r, g, b;
  if (alpha > 0 && alpha < 255) {
    r = float(red) * 255.0f / float(alpha) / 255.0f;
    g = float(green) * 255.0f / float(alpha) / 255.0f;
    b = float(blue) * 255.0f / float(alpha) / 255.0f;
  } else {
    r = float(red) / 255.0f;
    g = float(green) / 255.0f;
    b = float(blue) / 255.0f;
  }
  const float luma = gfx::lumaRec601Float(r, g, b);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float chroma = mx - mn;
  const float dull = std::pow(std::max(0.0f, 1.0f - chroma), 1.5f);
  float f = (1.0f + 2.0f * st.vibrance * dull) * std::max(0.0f, 1.0f + st.saturation);
  const float base = st.contrast != 0 ? (luma - 0.5f) * (0.8f * st.contrast + 1.0f) + 0.5f : luma;
  if (st.skinProtect > 0) {
    float hue;
    if (chroma == 0) hue = 0;
    else if (mx == r) hue = 60.0f * (g - b) / chroma;
    else if (mx == g) hue = 60.0f * ((b - r) / chroma + 2.0f);
    else hue = 60.0f * ((r - g) / chroma + 4.0f);
    if (hue < 0) hue += 360.0f;
    float d = std::abs(hue - 35.0f);
    if (d > 180.0f) d = 360.0f - d;
    const float near = std::max(0.0f, 1.0f - d / 30.0f);
    const float skin = near * near;
    f = (f - 1.0f) * (1.0f - 0.7f * st.skinProtect * skin) + 1.0f;
  }
  auto channel = [&](float c) {
    const float processed = std::clamp(base + f * (c - luma), 0.0f, 1.0f);
    const float mixed = std::clamp((1.0f - st.mix) * c + st.mix * processed, 0.0f, 1.0f);
    int64_t v = rtl::roundHalfEven(double(mixed) * 255.0);
    if (alpha < 255) v = v * alpha / 255;
    return uint32_t(std::clamp<int64_t>(v, 0, 255));
  };
  return gfx::argb(alpha, channel(r), channel(g), channel(b));
}

}  // namespace

uint32_t vibrancePixel(uint32_t px, const VibranceSettings& s) { return processedPixel(px, Fractions(s)); }

void vibrancePop(const gfx::ImageRef& image, gfx::Surface* dest, const VibranceSettings& how,
                 const engine::EffectContext* ctx) {
  if (!dest) return;
  if (!image) throw std::bad_alloc();  // the caller's snapshot could not be made
  const Fractions st(how);
  // The image is immutable, so its pixels are read as they are: no copy needed.
  const gfx::Image& in = *image;
  const int width = in.width(), height = in.height();
  if (width < 1 || height < 1) return;
  auto out = gfx::Surface::make(width, height);
  if (!out) throw std::bad_alloc();

  auto rows = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* s = in.row(y);
      uint32_t* d = out->row(y);
      for (int x = 0; x < width; ++x) d[x] = processedPixel(s[x], st);
    }
  };
  if (ctx) rtl::parallelFor(0, height, 16, ctx->job, [&](const rtl::JobContext&, int lo, int hi) { rows(lo, hi); });
  else rtl::parallelFor(0, height, 16, rows);
  out->flush();

  // Dest belongs to the caller's run, so the copy happens here; showing it is the caller's, through its
  // run's reporter.
  const gfx::ImageRef result = out->snapshot();
  if (!result) throw std::bad_alloc();
  {
    gfx::Canvas canvas(*dest);
    canvas.clear(0x00000000u);
    canvas.drawImage(result, 0, 0);
    dest->flush();
  }
}

}  // namespace effects
