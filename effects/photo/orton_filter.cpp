// Orton filter: gives the photo the soft glow of a sharp exposure sandwiched with a blurred, brighter
// copy of itself, screen-blended into the sharp picture, with the saturation raised afterwards.
#include "effects/photo/orton_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

// Multipliers beyond this only push a channel further past 0 or its alpha, where it is clamped anyway,
// so values from a parameter file are limited to it and the arithmetic stays in 32 bits.
constexpr int kMaxScale = 25600;

enum class Slider { GlowRadius, Exposure, StrengthOfEffect, Vibrance, DarkenLighten };
}  // namespace

const engine::EffectDescriptor kOrtonFilterEffect = {
    .number = 400,
    .name = "Orton filter",
    .scriptId = "OrtonFilter",
    .listText = "Orton filter",
    .group = engine::EffectGroup::PhotoLab,
    .sliders = engine::namedSliders<Slider>(
        {{Slider::GlowRadius, {.caption = "glow radius", .defaultValue = 40, .hardMin = 0}},
         {Slider::Exposure, {"exposure", 25}},
         {Slider::StrengthOfEffect,
          {.caption = "strength of effect", .defaultValue = 50, .hardMin = -kMaxScale, .hardMax = kMaxScale}},
         {Slider::Vibrance, {.caption = "vibrance", .defaultValue = 50, .hardMax = kMaxScale}},
         {Slider::DarkenLighten, {"darken/lighten", 40}}}),
    .routine = applyOrtonFilter,
    .workingMemory = 5,
};

namespace {

struct Settings {
  float glowSigma;    // Gaussian sigma of the glow layer, in pixels
  int exposure;       // the glow gains exposure/200 of its value when above 0
  int strength;       // percent of the screen blend mixed into the sharp layer
  int vibranceScale;  // distance from the luma scaled by vibranceScale/100 (0: off)
  int brightness;     // g = 2 * (P5 - 50), limited to -kMaxScale..256
  // Per straight channel value: the sharp and the glow layer's channel after darken/lighten (and
  // exposure), and the strength mix of the screen blend for every pair of them (unclamped).
  std::array<uint8_t, 256> opaqueBase{}, opaqueGlow{};
  std::vector<int16_t> opaqueMix;

  explicit Settings(const engine::EffectRun& a) : opaqueMix(256 * 256) {
    glowSigma = float(a.slider(Slider::GlowRadius));  // the graphics layer limits very large blurs itself
    exposure = a.slider(Slider::Exposure);
    strength = a.slider(Slider::StrengthOfEffect);
    vibranceScale = a.slider(Slider::Vibrance) > 0 ? a.slider(Slider::Vibrance) + 100 : 0;
    brightness = int(std::clamp<int64_t>(2 * (int64_t(a.slider(Slider::DarkenLighten)) - 50), -kMaxScale, 256));
    // g < 0 scales both layers by 1 + g/100, g > 0 lightens only the sharp one.
    const float f = float(1.0 + double(brightness) / 100.0);
    for (int c = 0; c < 256; ++c) {
      const int darkened = int(std::clamp<int64_t>(rtl::roundHalfEven(double(c) * double(f)), 0, 255));
      opaqueBase[size_t(c)] = uint8_t(brightness < 0 ? darkened : std::min(c + std::max(brightness, 0), 255));
      const int g = brightness < 0 ? darkened : c;
      opaqueGlow[size_t(c)] = uint8_t(exposure > 0 ? std::min<int64_t>(g + (int64_t(g) * exposure) / 200, 255) : g);
    }
    for (int b = 0; b < 256; ++b)
      for (int g = 0; g < 256; ++g) opaqueMix[size_t(b) * 256 + size_t(g)] = int16_t(mix(b, g));
  }

  // Screen blend of the two layers, mixed into the sharp one by the strength (not yet clamped).
  int mix(int b, int g) const {
    const int screen = 255 - ((255 - b) * (255 - g)) / 255;
    return b + ((screen - b) * strength) / 100;
  }
};

// Dest := a plain copy of the source; the steps below rewrite it in place.
void copySharpLayer(const engine::EffectRun& a) {
  gfx::Canvas canvas(*a.dest);
  canvas.save();
  canvas.clear(0);
  canvas.drawImage(a.source, 0, 0);
  canvas.restore();
  a.dest->flush();
}

// The glow: the source drawn through a Gaussian blur with edge pixels repeated beyond the border.
std::unique_ptr<gfx::Surface> blurGlowLayer(const engine::EffectRun& a, const Settings& s) {
  auto glow = gfx::Surface::make(a.source->width(), a.source->height());
  if (!glow) return nullptr;
  gfx::Canvas canvas(*glow);
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.imageFilter.blur(s.glowSigma, s.glowSigma, gfx::Tile::Clamp);
  canvas.save();
  canvas.drawImage(a.source, 0, 0, {}, &paint);
  canvas.restore();
  glow->flush();
  return glow;
}

// One pixel through darken/lighten, exposure, screen, strength and vibrance; alpha stays the base's.
// The screen and the lightening are not linear, so they work on straight colour: a half-transparent
// pixel then glows like the same colour opaque. The glow is un-premultiplied by its own alpha, which
// differs from the base's only near transparent parts (a clear neighbourhood adds no darkness).
inline uint32_t blendPixel(uint32_t base, uint32_t glow, const Settings& s) {
  const unsigned a = gfx::alphaOf(base);
  if (a <= 5) return base;
  const unsigned ga = gfx::alphaOf(glow);
  const bool opaque = (a & ga) == 255;
  int c[3];  // blue, green, red
  for (int i = 0; i < 3; ++i) {
    unsigned b = (base >> (8 * i)) & 0xFF, g = (glow >> (8 * i)) & 0xFF;
    if (!opaque) b = gfx::unpremulChannel(b, a), g = gfx::unpremulChannel(g, ga);
    c[i] = std::clamp<int>(s.opaqueMix[size_t(s.opaqueBase[b]) * 256 + s.opaqueGlow[g]], 0, 255);
  }
  if (s.vibranceScale > 0) {
    const int k = gfx::lumaBy256Truncated(c[2], c[1], c[0]);
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(k + ((c[i] - k) * s.vibranceScale) / 100, 0, 255);
  }
  if (a < 255)
    for (int& v : c) v = gfx::mulDiv255(unsigned(v), a);
  return gfx::argb(a, uint32_t(c[2]), uint32_t(c[1]), uint32_t(c[0]));
}

void combineLayers(const engine::EffectRun& a, const gfx::Surface& glow, const Settings& s) {
  // Both surfaces have the source's size; a destination handed in with another size is only
  // processed where all three overlap.
  const int width = std::min({a.dest->width(), glow.width(), a.source->width()});
  const int height = std::min({a.dest->height(), glow.height(), a.source->height()});
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* out = a.dest->row(y);
      const uint32_t* gl = glow.row(y);
      for (int x = 0; x < width; ++x) out[x] = blendPixel(out[x], gl[x], s);
    }
  });
}

}  // namespace

void applyOrtonFilter(const engine::EffectRun& a) {
  a.report.checkpoint();
  copySharpLayer(a);
  const Settings s(a);
  const auto glow = blurGlowLayer(a, s);
  if (!glow) throw std::bad_alloc();
  combineLayers(a, *glow, s);
  a.dest->flush();
}

}  // namespace effects
