// Retro film: gives a photo the look of a faded colour film print, with a colour cast that the warmth
// slider shifts, changed saturation and contrast, fine hashed grain and darkened corners.
#include "effects/photo/retro_film.h"

#include <algorithm>
#include <array>

#include "effects/photo/film_grain.h"
#include "gfx/canvas.h"
#include "gfx/color.h"
#include "rtl/numbers.h"

namespace effects {
namespace {

enum class Slider { Saturation, Warmth, Contrast, Grain, Vignette };
}  // namespace

const engine::EffectDescriptor kRetroFilmEffect = {
    .number = 403,
    .name = "Retro film",
    .scriptId = "RetroFilm",
    .listText = "Retro film",
    .group = engine::EffectGroup::PhotoLab,
    .sliders = engine::namedSliders<Slider>({{Slider::Saturation, {"saturation", 30}},
                                             {Slider::Warmth, {"warmth", 35}},
                                             {Slider::Contrast, {"contrast", 60}},
                                             {Slider::Grain, {"grain", 20}},
                                             {Slider::Vignette, {"vignette", 25}}}),
    .routine = applyRetroFilm,
    .clampsSliders = true,
    .workingMemory = 1,
};

namespace {

struct Settings {
  float saturation;  // 0.5..2.0 around the luma
  float warmth;      // -0.04..+0.06 added to the cast's offsets
  float contrast;    // 0.8..1.6 around mid-grey
  int grainAmp;      // amplitude of the hashed noise, 0 = none
  int vignette;      // 0 = none

  explicit Settings(const engine::EffectRun& a) {
    saturation = float(a.slider(Slider::Saturation) / 100.0 * 1.5 + 0.5);
    warmth = float(a.slider(Slider::Warmth) / 100.0 * 0.1 - 0.04);
    contrast = float(a.slider(Slider::Contrast) / 100.0 * 0.8 + 0.8);
    grainAmp = int(rtl::roundHalfEven(a.slider(Slider::Grain) * 0.408));
    vignette = a.slider(Slider::Vignette);
  }
};

// The film's colour cast: rows give the new red, green and blue from r, g, b, then the offset.
struct CastMatrix {
  std::array<float, 12> m;
  explicit CastMatrix(float w)
      : m{1.12f,  0.05f,  -0.02f, float(0.03 + w),      -0.02f, 1.0f, 0.05f, float(0.01 + 0.4 * w),
          -0.04f, -0.04f, 0.9f,   float(0.05 - 0.5 * w)} {}
};

// Starts the picture over from the plain source.
void drawSource(const engine::EffectRun& a) {
  gfx::Canvas canvas(*a.dest);
  canvas.save();
  canvas.clear(0x00000000);
  canvas.drawImage(a.source, 0, 0);
  canvas.restore();
  a.dest->flush();
}

struct Rgb {
  double r, g, b;
};

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// level / 255 for every level: the same quotients as dividing, without the division per pixel.
const std::array<double, 256>& unitLevels() {
  static const std::array<double, 256> kTable = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = double(i) / 255;
    return t;
  }();
  return kTable;
}

// Straight colour 0..1 of a premultiplied pixel (alpha 5 or more here), unrounded.
Rgb straightColor(uint32_t p, uint32_t alpha, const std::array<double, 256>& unit) {
  if (alpha == 255) return {unit[gfx::redOf(p)], unit[gfx::greenOf(p)], unit[gfx::blueOf(p)]};
  const double r = gfx::redOf(p), g = gfx::greenOf(p), b = gfx::blueOf(p);
  return {std::min(r * 255 / alpha / 255, 1.0), std::min(g * 255 / alpha / 255, 1.0),
          std::min(b * 255 / alpha / 255, 1.0)};
}

Rgb applyCast(Rgb c, const CastMatrix& cm) {
  const auto& m = cm.m;
  return {clamp01(m[0] * c.r + m[1] * c.g + m[2] * c.b + m[3]), clamp01(m[4] * c.r + m[5] * c.g + m[6] * c.b + m[7]),
          clamp01(m[8] * c.r + m[9] * c.g + m[10] * c.b + m[11])};
}

Rgb applySaturation(Rgb c, double s) {
  const double y = gfx::lumaRec601(c.r, c.g, c.b);
  return {clamp01(y + (c.r - y) * s), clamp01(y + (c.g - y) * s), clamp01(y + (c.b - y) * s)};
}

Rgb applyContrast(Rgb c, double k) {
  return {clamp01((c.r - 0.5) * k + 0.5), clamp01((c.g - 0.5) * k + 0.5), clamp01((c.b - 0.5) * k + 0.5)};
}

using film::applyVignette;
using film::Levels;
using film::premultiplyAndStore;

Levels toLevels(Rgb c) { return {film::roundEven(c.r * 255), film::roundEven(c.g * 255), film::roundEven(c.b * 255)}; }

Levels addGrain(Levels c, int x, int y, int amp) {
  const int noise = film::grainHash(x, y) * amp / 256;
  return {std::clamp(c.r + noise, 0, 255), std::clamp(c.g + noise, 0, 255), std::clamp(c.b + noise, 0, 255)};
}

void filmRow(uint32_t* row, int w, int y, const Settings& s, const CastMatrix& cast, const film::Vignette& vig) {
  const float dy2 = vig.rowTerm(y);
  const double sat = s.saturation, con = s.contrast;
  const std::array<double, 256>& unit = unitLevels();
  for (int x = 0; x < w; ++x) {
    const uint32_t p = row[x];
    const uint32_t alpha = gfx::alphaOf(p);
    if (alpha < 5) continue;
    Rgb c = straightColor(p, alpha, unit);
    c = applyCast(c, cast);
    c = applySaturation(c, sat);
    c = applyContrast(c, con);
    Levels l = toLevels(c);
    if (s.grainAmp > 0) l = addGrain(l, x, y, s.grainAmp);
    if (vig.on) {
      const float f = vig.factor(x, dy2);
      if (f >= 0.0f) l = applyVignette(l, f);
    }
    row[x] = premultiplyAndStore(l, alpha);
  }
}

}  // namespace

void applyRetroFilm(const engine::EffectRun& a) {
  // A run over before it starts stops quietly and leaves Dest as it came.
  if (a.report.cancelled()) return;
  const Settings s(a);
  const CastMatrix cast(s.warmth);

  drawSource(a);

  const int w = a.source->width(), h = a.source->height();
  const film::Vignette vig(w, h, s.vignette);

  gfx::Surface& dest = *a.dest;
  if (!film::forEachRow(a, h, [&](int y) { filmRow(dest.row(y), w, y, s, cast, vig); })) return;
  dest.flush();
}

}  // namespace effects
