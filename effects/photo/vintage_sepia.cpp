// Vintage / Sepia: turns a photo into an old sepia print, softened a little, drained of colour and toned brown,
// with film grain (hashed noise plus the old-film texture) and corners darkened by a vignette.
#include "effects/photo/vintage_sepia.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "effects/photo/film_grain.h"
#include "engine/asset_repository.h"
#include "gfx/canvas.h"
#include "gfx/color.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

enum class Slider { ColorIntensity, StrengthOfEffect, Vignette, Grain, Blur };
}  // namespace

const engine::EffectDescriptor kVintageSepiaEffect = {
    .number = 402,
    .name = "Vintage / Sepia",
    .scriptId = "VintageSepia",
    .listText = "Vintage / Sepia",
    .group = engine::EffectGroup::PhotoLab,
    .sliders = engine::namedSliders<Slider>({{Slider::ColorIntensity, {"color intensity", 0}},
                                             {Slider::StrengthOfEffect, {"strength of effect", 70}},
                                             {Slider::Vignette, {"vignette", 50}},
                                             {Slider::Grain, {"grain", 50}},
                                             {Slider::Blur, {"blur", 25}}}),
    .routine = applyVintageSepia,
    .clampsSliders = true,
    .workingMemory = 4,
};

namespace {

struct Settings {
  int keep;         // colour kept before toning, 0 = grey .. 256 = full colour
  int strength;     // how much of the sepia tone is mixed in, 0..256
  int vignette;     // size and depth of the darkened corners, 0 = none
  int grain;        // 0 = none; weight of the film texture in percent
  int noiseAmp;     // amplitude of the hashed noise
  float blurSigma;  // softening in pixels; no blur when the slider is 0
  bool blur;

  explicit Settings(const engine::EffectRun& a) {
    keep = a.slider(Slider::ColorIntensity) * 256 / 100;
    strength = a.slider(Slider::StrengthOfEffect) * 256 / 100;
    vignette = a.slider(Slider::Vignette);
    grain = a.slider(Slider::Grain);
    noiseAmp = int(rtl::roundHalfEven(grain * 0.306));
    blurSigma = float(a.slider(Slider::Blur) * 0.0375);
    blur = a.slider(Slider::Blur) >= 1;
  }
};

// The old-film texture as the grain reads it: the luma of every texel and their integer mean.
struct FilmTexture {
  uint64_t imageId = 0;
  int width = 0, height = 0;
  int mean = 0;
  std::vector<uint8_t> luma;  // (77 R + 150 G + 29 B) >> 8, row by row
};

// The texture of the repository, measured once per picture: it is immutable and the same every run.
std::shared_ptr<const FilmTexture> loadGrainTexture(engine::AssetRepository& assets) {
  const gfx::ImageRef img = assets.neededImage("OldFilmTexture");
  if (!img || img->width() <= 0 || img->height() <= 0) return nullptr;

  static std::mutex mutex;
  static std::shared_ptr<const FilmTexture> cached;
  std::lock_guard lock(mutex);
  if (cached && cached->imageId == img->uniqueId()) return cached;

  auto t = std::make_shared<FilmTexture>();
  t->imageId = img->uniqueId();
  t->width = img->width();
  t->height = img->height();
  t->luma.resize(size_t(t->width) * size_t(t->height));
  std::vector<int64_t> rowSums(size_t(t->height));
  rtl::parallelFor(0, t->height, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = img->row(y);
      uint8_t* out = &t->luma[size_t(y) * size_t(t->width)];
      int64_t sum = 0;
      for (int x = 0; x < t->width; ++x) {
        const uint32_t p = src[x];
        const uint32_t l = uint32_t(gfx::lumaBy256Truncated(p));
        out[x] = uint8_t(l);
        sum += l;
      }
      rowSums[size_t(y)] = sum;
    }
  });
  int64_t sum = 0;
  for (const int64_t s : rowSums) sum += s;
  t->mean = int(sum / (int64_t(t->width) * t->height));
  cached = t;
  return cached;
}

// Starts the picture over from the source, softened when asked.
void drawSoftenedSource(const engine::EffectRun& a, const Settings& s) {
  gfx::Canvas canvas(*a.dest);
  canvas.save();
  canvas.clear(0x00000000);
  if (!s.blur) {
    canvas.drawImage(a.source, 0, 0);
  } else {
    gfx::Paint paint;
    paint.antiAlias = true;
    paint.imageFilter.blur(s.blurSigma, s.blurSigma, gfx::Tile::Clamp);
    canvas.drawImage(a.source, 0, 0, {}, &paint);
  }
  canvas.restore();
  a.dest->flush();
}

using Rgb = film::Levels;
using film::applyVignette;
using film::premultiplyAndStore;

// Straight colour of a premultiplied pixel (alpha 5 or more here).
Rgb straightColor(uint32_t p, uint32_t alpha) {
  Rgb c{gfx::redOf(p), gfx::greenOf(p), gfx::blueOf(p)};
  if (alpha != 255) {
    c.r = std::min(c.r * 255 / int(alpha), 255);
    c.g = std::min(c.g * 255 / int(alpha), 255);
    c.b = std::min(c.b * 255 / int(alpha), 255);
  }
  return c;
}

// Grey mixed back with `keep`/256 of the colour.
Rgb keepColor(Rgb c, int keep) {
  const int y = gfx::lumaBy256Truncated(c.r, c.g, c.b);
  return {y + (c.r - y) * keep / 256, y + (c.g - y) * keep / 256, y + (c.b - y) * keep / 256};
}

// The brown print tone, mixed in by `strength`/256.
Rgb sepiaTone(Rgb c, int strength) {
  const int rs = std::min((112 * c.r + 195 * c.g + 50 * c.b) >> 8, 255);
  const int gs = std::min((86 * c.r + 170 * c.g + 42 * c.b) >> 8, 255);
  const int bs = (56 * c.r + 117 * c.g + 26 * c.b) >> 8;
  return {c.r + (rs - c.r) * strength / 256, c.g + (gs - c.g) * strength / 256, c.b + (bs - c.b) * strength / 256};
}

// Hashed noise plus the texture's deviation from its mean, the same on all three channels.
Rgb addGrain(Rgb c, int x, int y, const Settings& s, const FilmTexture* tex, int texLuma) {
  int noise = film::grainHash(x, y) * s.noiseAmp / 256;
  if (tex) noise += (texLuma - tex->mean) * s.grain / 100;
  return {std::clamp(c.r + noise, 0, 255), std::clamp(c.g + noise, 0, 255), std::clamp(c.b + noise, 0, 255)};
}

void toneRow(uint32_t* row, int w, int y, const Settings& s, const film::Vignette& vig, const FilmTexture* tex) {
  const float dy2 = vig.rowTerm(y);
  const uint8_t* texRow = tex ? &tex->luma[size_t(y % tex->height) * size_t(tex->width)] : nullptr;
  int tx = 0;
  for (int x = 0; x < w; ++x) {
    const int texLuma = texRow ? texRow[tx] : 0;
    if (tex && ++tx == tex->width) tx = 0;
    const uint32_t p = row[x];
    const uint32_t alpha = gfx::alphaOf(p);
    if (alpha < 5) continue;
    Rgb c = straightColor(p, alpha);
    c = keepColor(c, s.keep);
    c = sepiaTone(c, s.strength);
    if (s.grain > 0) c = addGrain(c, x, y, s, tex, texLuma);
    if (vig.on) {
      const float f = vig.factor(x, dy2);
      if (f >= 0.0f) c = applyVignette(c, f);
    }
    row[x] = premultiplyAndStore(c, alpha);
  }
}

}  // namespace

void applyVintageSepia(const engine::EffectRun& a) {
  // A run over before it starts stops quietly and leaves Dest as it came.
  if (a.report.cancelled()) return;
  const Settings s(a);

  const std::shared_ptr<const FilmTexture> texture = s.grain > 0 ? loadGrainTexture(*a.ctx->assets) : nullptr;
  drawSoftenedSource(a, s);

  const int w = a.source->width(), h = a.source->height();
  const film::Vignette vig(w, h, s.vignette);

  gfx::Surface& dest = *a.dest;
  const FilmTexture* tex = texture.get();
  if (!film::forEachRow(a, h, [&](int y) { toneRow(dest.row(y), w, y, s, vig, tex); })) return;
  dest.flush();
}

}  // namespace effects
