// Crosshatch: renders the photo as a grey pen-and-ink drawing. Each pixel's tone picks one of sixteen
// hatch tiles of growing darkness through an ordered dither, the lines wobble slightly like a loose
// hand, and strong tonal edges are darkened into contours.
#include "effects/drawing/crosshatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/filters.h"
#include "gfx/pixel.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

enum class Slider { Density, Looseness, Contrast, Contours, LineWeight };
}  // namespace

const engine::EffectDescriptor kCrosshatchEffect = {
    .number = 204,
    .name = "Crosshatch",
    .group = engine::EffectGroup::PenAndInk,  // started by number only: it has no row in the list
    .sliders = engine::namedSliders<Slider>({{Slider::Density, {"density", 55}},
                                             {Slider::Looseness, {"looseness", 45}},
                                             {Slider::Contrast, {"contrast", 50}},
                                             {Slider::Contours, {"contours", 45}},
                                             {Slider::LineWeight, {"line weight", 45}}}),
    .routine = applyCrosshatch,
    .minSide = 2,
    .workingMemory = 4,
};

namespace {

struct Settings {
  float e;                // exponent of the tone-to-tile curve (smaller = darker)
  float wobbleAmplitude;  // wobble amplitude in pixels
  float sCurve;           // weight of the S-curve blended into the tone
  float edgeStrength;     // strength of the edge darkening
  float w;                // hatch line width in pixels
  explicit Settings(const engine::EffectRun& a)
      : e(float(1.5 - 0.9 * double(a.slider(Slider::Density)) / 100.0)),
        wobbleAmplitude(float(double(a.slider(Slider::Looseness)) / 100.0 * 3.5)),
        sCurve(float(0.45 * (double(a.slider(Slider::Contrast)) - 50.0) / 50.0 + 0.3)),
        edgeStrength(float(double(a.slider(Slider::Contours)) / 100.0)),
        w(float(double(a.slider(Slider::LineWeight)) / 100.0 * 1.3 + 1.2)) {}
};

constexpr uint8_t kInk = 18, kPaper = 255;
constexpr int kTile = 256;
using Tile = std::array<uint8_t, kTile * kTile>;

constexpr uint8_t kDither[8][8] = {{0, 48, 12, 60, 3, 51, 15, 63}, {32, 16, 44, 28, 35, 19, 47, 31},
                                   {8, 56, 4, 52, 11, 59, 7, 55},  {40, 24, 36, 20, 43, 27, 39, 23},
                                   {2, 50, 14, 62, 1, 49, 13, 61}, {34, 18, 46, 30, 33, 17, 45, 29},
                                   {10, 58, 6, 54, 9, 57, 5, 53},  {42, 26, 38, 22, 41, 25, 37, 21}};

struct Family {
  int family, spacing;
};
struct TileRecipe {
  std::array<Family, 4> lines;
  int count;
  float widthFactor;
};
// Tiles 1..14: line families (0 horizontal, 1 vertical, 2 rising diagonal, 3 falling diagonal) and spacing.
constexpr std::array<TileRecipe, 14> kRecipes = {{
    {{{{2, 64}}}, 1, 1.0f},
    {{{{2, 32}}}, 1, 1.0f},
    {{{{2, 32}, {3, 32}}}, 2, 1.0f},
    {{{{2, 16}, {3, 32}}}, 2, 1.0f},
    {{{{2, 16}, {3, 16}}}, 2, 1.0f},
    {{{{2, 16}, {3, 16}, {0, 32}}}, 3, 1.0f},
    {{{{2, 16}, {3, 16}, {0, 32}, {1, 32}}}, 4, 1.0f},
    {{{{2, 16}, {3, 16}, {0, 16}, {1, 32}}}, 4, 1.0f},
    {{{{2, 16}, {3, 16}, {0, 16}, {1, 16}}}, 4, 1.0f},
    {{{{2, 8}, {3, 16}, {0, 16}, {1, 16}}}, 4, 1.0f},
    {{{{2, 8}, {3, 8}, {0, 16}, {1, 16}}}, 4, 1.0f},
    {{{{2, 8}, {3, 8}, {0, 8}, {1, 16}}}, 4, 1.0f},
    {{{{2, 8}, {3, 8}, {0, 8}, {1, 8}}}, 4, 1.0f},
    {{{{2, 8}, {3, 8}, {0, 8}, {1, 8}}}, 4, 1.7f},
}};

// Tone of each pixel: luma of the slightly blurred picture's straight colour with an S-curve blended
// in. (The premultiplied colour would make half-transparent parts as dark as their alpha.)
bool computeTone(const engine::EffectRun& a, const Settings& s, gfx::PixelTable<float>& tone) {
  const int width = a.source->width(), height = a.source->height();
  const gfx::ImageRef soft = gfx::blur(*a.source, 1.0f, 1.0f, gfx::Tile::Clamp);
  if (!soft) throw std::bad_alloc();
  // Written whole below: zeroing a large photo's tone first would hold a cancel on one thread.
  if (!tone.allocate(size_t(width) * size_t(height))) throw std::bad_alloc();
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext& job, int y0, int y1) {
    if (job.stopRequested()) return;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = soft->row(y);
      float* out = &tone[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        const uint32_t p = gfx::unpremultiply(row[x]);
        const float luma = float(gfx::lumaRec601(p) / 255.0);
        out[x] = std::clamp(luma + s.sCurve * (luma * luma * (3.0f - 2.0f * luma) - luma), 0.0f, 1.0f);
      }
    }
  });
  return true;
}

}  // namespace

float smoothStep(float edge0, float edge1, float x) {
  if (edge0 >= edge1) return x < edge0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

namespace {

// Darkens a tile with one family of parallel lines; where lines cross the darker value wins.
void drawHatchLines(Tile& tile, int family, int spacing, float width) {
  const float half = (family == 2 || family == 3) ? float(0.5 * double(width) * 1.41421356) : 0.5f * width;
  for (int i = 0; i < kTile; ++i) {
    for (int j = 0; j < kTile; ++j) {
      const int q = family == 0 ? i : family == 1 ? j : family == 2 ? i + j : j - i;
      const int r = ((q % spacing) + spacing) % spacing;
      const float d = float(std::min(r, spacing - r));
      const float k = 1.0f - smoothStep(half - 0.5f, half + 0.5f, d);
      if (k > 0) {
        const int64_t v = rtl::roundHalfEven((1.0 - double(k)) * 255.0 + double(k) * 18.0);
        uint8_t& px = tile[size_t(i) * kTile + size_t(j)];
        if (v < px) px = uint8_t(v);
      }
    }
  }
}

void buildHatchTiles(std::vector<Tile>& tiles, float w) {
  tiles.resize(16);
  for (int t = 0; t < 15; ++t) tiles[size_t(t)].fill(kPaper);
  tiles[15].fill(kInk);
  rtl::parallelFor(1, 15, 1, [&](int t0, int t1) {
    for (int t = t0; t < t1; ++t) {
      const TileRecipe& r = kRecipes[size_t(t - 1)];
      const float width = r.widthFactor == 1.0f ? w : float(1.7 * double(w));
      for (int f = 0; f < r.count; ++f)
        drawHatchLines(tiles[size_t(t)], r.lines[size_t(f)].family, r.lines[size_t(f)].spacing, width);
    }
  });
}

// curve[v] = 15 (1 - v/255)^e. A script density of 167 or more makes e negative, so black would be
// 0 to a negative power: the value is held at 16, which picks the solid tile just as any value above 15.5.
std::array<float, 256> densityCurve(float e) {
  std::array<float, 256> curve{};
  for (int v = 0; v < 256; ++v) {
    const double c = 15.0 * std::pow(1.0 - double(v) / 255.0, double(e));
    curve[size_t(v)] = std::isfinite(c) ? float(std::min(c, 16.0)) : 16.0f;
  }
  return curve;
}

inline int wrap256(int64_t v) { return int(((v % 256) + 256) % 256); }

}  // namespace

void applyCrosshatch(const engine::EffectRun& a) {
  a.report.checkpoint();
  const gfx::ImageRef& src = a.source;
  const int width = src->width(), height = src->height();
  if (width < 2 || height < 2) throw engine::NothingToDo();
  const Settings s(a);
  const size_t pixels = size_t(width) * size_t(height);

  gfx::PixelTable<uint8_t> alpha;
  if (!alpha.allocate(pixels)) throw std::bad_alloc();
  rtl::parallelFor(0, height, 64, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* row = src->row(y);
      uint8_t* out = &alpha[size_t(y) * size_t(width)];
      for (int x = 0; x < width; ++x) out[x] = gfx::alphaOf(row[x]);
    }
  });
  a.report.checkpoint();

  gfx::PixelTable<float> tone;
  if (!computeTone(a, s, tone)) return;
  a.report.step(*a.dest, 15);

  std::vector<Tile> tiles;
  buildHatchTiles(tiles, s.w);
  a.report.step(*a.dest, 35);
  const std::array<float, 256> curve = densityCurve(s.e);

  // The wobble depends on the row for x and on the column for y: one table each.
  const bool wobble = s.wobbleAmplitude > 0.01f;
  std::vector<int64_t> shiftX(size_t(height), 0), shiftY(size_t(width), 0);
  if (wobble) {
    for (int y = 0; y < height; ++y)
      shiftX[size_t(y)] = rtl::roundHalfEven(double(s.wobbleAmplitude) * std::sin(0.11423973 * y + 1.3));
    for (int x = 0; x < width; ++x)
      shiftY[size_t(x)] = rtl::roundHalfEven(double(s.wobbleAmplitude) * std::sin(0.1336848 * x + 2.7));
  }
  const bool contours = s.edgeStrength > 0.01f;

  auto out = gfx::PixelBuffer::allocate(width, height, false);
  if (!out) throw std::bad_alloc();
  // Rows are independent; each band of 32 rows starts with a cancellation test.
  const int bands = (height + 31) / 32;
  rtl::parallelFor(0, bands, 1, a.ctx->job, [&](const rtl::JobContext& job, int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      if (job.stopRequested()) return;
      const int yEnd = std::min(height, (b + 1) * 32);
      for (int y = b * 32; y < yEnd; ++y) {
        const float* t = &tone[size_t(y) * size_t(width)];
        const uint8_t* al = &alpha[size_t(y) * size_t(width)];
        const uint8_t* dither = kDither[y % 8];
        uint32_t* o = out->row(y);
        const bool innerRow = y > 0 && y < height - 1;
        for (int x = 0; x < width; ++x) {
          if (al[x] < 10) {
            o[x] = 0;
            continue;
          }
          const int64_t lv = rtl::roundHalfEven(double(curve[size_t(rtl::roundHalfEven(double(t[x]) * 255.0))]) +
                                                double(dither[x % 8]) / 64.0 - 0.5);
          const size_t level = size_t(std::clamp<int64_t>(lv, 0, 15));
          const int sx = wobble ? wrap256(x + shiftX[size_t(y)]) : (x & 255);
          const int sy = wobble ? wrap256(y + shiftY[size_t(x)]) : (y & 255);
          int64_t value = tiles[level][size_t(sy) * kTile + size_t(sx)];
          if (contours && innerRow && x > 0 && x < width - 1) {
            const float* up = t - width;
            const float* dn = t + width;
            const float gx = 2 * (t[x + 1] - t[x - 1]) + up[x + 1] - up[x - 1] + dn[x + 1] - dn[x - 1];
            const float gy = 2 * (dn[x] - up[x]) + dn[x - 1] - up[x - 1] + dn[x + 1] - up[x + 1];
            const float sv = smoothStep(0.7f, 1.9f, std::sqrt(gx * gx + gy * gy)) * s.edgeStrength;
            // A script contour strength above 100 pushes the blend past the ink: held within 0..255.
            if (sv > 0)
              value = std::clamp<int64_t>(rtl::roundHalfEven(double(value) * (1.0 - double(sv)) + 18.0 * double(sv)), 0,
                                          255);
          }
          // Grey at the source's alpha, premultiplied.
          const uint32_t opacity = al[x];
          const unsigned v = gfx::mulDiv255(unsigned(value), opacity);
          o[x] = gfx::argb(opacity, v, v, v);
        }
      }
    }
  });
  a.report.step(*a.dest, 95);

  const gfx::ImageRef result = gfx::Image::adopt(std::move(*out));
  if (!result) throw std::bad_alloc();
  gfx::Canvas canvas(*a.dest);
  canvas.clear(0);
  canvas.drawImage(result, 0, 0, gfx::Sampling::nearest());
  a.dest->flush();
  a.report.step(100);
}

}  // namespace effects
