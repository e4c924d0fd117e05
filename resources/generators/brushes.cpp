// Brush sheets: 256-pixel cells, 8 to a row, the shape in alpha on a transparent background.
// DefaultBrushes (and Brushes, which starts as a copy): bristle strokes. WatercolorBrushes: blotches.
// PastelBrushes: dabs broken up by the paper's tooth.
#include "resources/generators/assets.h"
#include "resources/generators/bristle.h"

namespace pv::gen {

namespace {

constexpr int kCell = 256;
constexpr int kCols = 8;
// Cells keep this far from their border, so no brush bleeds into its neighbour when sampled.
constexpr float kMargin = 10;

// Most paint found in the band along a cell's border.
float borderMax(const Plane& p, int band) {
  float m = 0;
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < kCell; ++x)
      if (std::min({x, y, kCell - 1 - x, kCell - 1 - y}) < band) m = std::max(m, p.at(x, y));
  return m;
}

// Every cell is drawn on its own plane (smaller until it keeps clear of the border), its border
// faded to nothing, then copied into the sheet.
Raster sheet(int cells, int rows, const std::function<void(Plane&, int cell, float scale)>& drawCell) {
  Plane all(kCols * kCell, rows * kCell);
  forItems(cells, [&](int c) {
    Plane p(kCell, kCell);
    for (float scale = 1.0f;; scale *= 0.93f) {
      std::fill(p.v.begin(), p.v.end(), 0.0f);
      drawCell(p, c, scale);
      if (scale < 0.3f || borderMax(p, int(kMargin) + 2) < 0.01f) break;
    }
    const int ox = (c % kCols) * kCell, oy = (c / kCols) * kCell;
    for (int y = 0; y < kCell; ++y) {
      const float fy = smoothstep(2, kMargin - 2, float(std::min(y, kCell - 1 - y)));
      for (int x = 0; x < kCell; ++x) {
        const float fx = smoothstep(2, kMargin - 2, float(std::min(x, kCell - 1 - x)));
        all.at(ox + x, oy + y) = clamp01(p.at(x, y)) * fx * fy;
      }
    }
  });
  return alphaFrom(all);
}

// Shrinks a stroke until its rotated box fits inside the cell's margin.
void fitInCell(BristleStroke& s, float room) {
  for (int i = 0; i < 40; ++i) {
    const float c = std::fabs(std::cos(s.angle)), sn = std::fabs(std::sin(s.angle));
    const float hl = s.length / 2, hw = s.width / 2 + std::fabs(s.bend) + 2;
    if (hl * c + hw * sn <= room && hl * sn + hw * c <= room) return;
    s.length *= 0.96f;
    s.width *= 0.96f;
    s.bend *= 0.96f;
  }
}

void drawBristleCell(Plane& p, int cell, float scale) {
  Rng rng(0x5eed0000u + uint32_t(cell) * 7919u);
  BristleStroke s;
  // Mostly horizontal strokes; every fifth one leans, and a few stand steeply.
  if (cell % 5 == 3) {
    s.angle = rng.range(0.3f, 0.85f);
    if (rng.uniform() < 0.5f) s.angle = -s.angle;
  } else if (cell % 11 == 7) {
    s.angle = kPi / 2 + rng.range(-0.2f, 0.2f);
  } else {
    s.angle = rng.range(-0.12f, 0.12f);
  }
  const float ratio = rng.range(1.5f, 4.8f);
  s.length = rng.range(170.0f, 240.0f) * scale;
  s.width = std::min(150.0f, s.length / ratio);
  s.strands = 20 + rng.below(41);
  s.bend = rng.range(-12.0f, 12.0f);
  s.wander = rng.range(0.2f, 0.9f);
  s.dryness = rng.uniform() < 0.35f ? rng.range(0.4f, 0.75f) : rng.range(0.05f, 0.35f);
  s.ragged = rng.range(0.35f, 1.0f);
  s.roundness = rng.uniform();
  s.body = rng.range(0.15f, 0.6f);
  s.seed = rng.next();
  fitInCell(s, kCell / 2 - kMargin - 2);
  drawBristleStroke(p, kCell / 2, kCell / 2, s);
}

// Watercolour blotch: a warped, noisy radial field thresholded at zero; pigment gathers at the rim
// where the wash dried, and granulates in specks.
void drawWatercolorCell(Plane& p, int cell, float scale) {
  Rng rng(0x3a7e0000u + uint32_t(cell) * 104729u);
  const uint32_t seed = rng.next();
  const int lobes = cell % 3 == 2 ? 3 : (cell % 3 == 1 ? 2 : 1);
  struct Lobe {
    float x, y, r, aspect, angle;
  };
  std::vector<Lobe> ls;
  const float big = lobes == 1 ? rng.range(70.0f, 95.0f) : rng.range(48.0f, 62.0f);
  const float mainAspect = cell % 4 == 1 ? rng.range(1.7f, 2.3f) : rng.range(1.0f, 1.4f);
  for (int i = 0; i < lobes; ++i) {
    const float a = rng.range(0.0f, 2 * kPi);
    const float d = i == 0 ? 0.0f : rng.range(30.0f, 45.0f);
    ls.push_back({128 + scale * d * std::cos(a), 128 + scale * d * std::sin(a),
                  scale * big * (i == 0 ? 1.0f : rng.range(0.7f, 0.95f)), i == 0 ? mainAspect : rng.range(1.0f, 1.3f),
                  rng.range(0.0f, kPi)});
  }
  const float warp = rng.range(8.0f, 16.0f);
  const float bloom = cell % 5 == 4 ? rng.range(0.25f, 0.45f) : 0.0f;
  forRows(kCell, [&](int y) {
    for (int x = 0; x < kCell; ++x) {
      const float wx = float(x) + warp * fbm(seed, x / 60.0f, y / 60.0f, 4);
      const float wy = float(y) + warp * fbm(seed + 7, x / 60.0f, y / 60.0f, 4);
      // Signed distance-like field in pixels: positive inside.
      float f = -1e9f;
      for (const Lobe& l : ls) {
        const float dx = wx - l.x, dy = wy - l.y;
        const float c = std::cos(l.angle), s = std::sin(l.angle);
        const float u = (dx * c + dy * s) / l.aspect, v = -dx * s + dy * c;
        f = std::max(f, l.r - std::sqrt(u * u + v * v));
      }
      f += 7.0f * fbm(seed + 13, x / 34.0f, y / 34.0f, 3) + 1.5f * fbm(seed + 14, x / 7.0f, y / 7.0f, 2);
      if (f < -3) continue;
      const float inside = smoothstep(-1.2f, 1.2f, f);
      const float rim = std::exp(-std::max(f, 0.0f) / 5.0f);
      const float flow = 0.5f + 0.5f * fbm(seed + 21, x / 40.0f, y / 40.0f, 4);
      float a = 0.34f + 0.22f * flow + 0.36f * rim;
      if (bloom > 0) {  // a backrun: a paler middle with its own dark tide line
        const float g = f - bloom * ls[0].r;
        a *= 1 - 0.25f * smoothstep(-1.0f, 3.0f, g);
        a += 0.22f * std::exp(-std::fabs(g) / 3.0f);
      }
      const float speck = valueNoise(seed + 31, x / 1.7f, y / 1.7f);
      const float clump = smoothstep(-0.1f, 0.5f, fbm(seed + 33, x / 25.0f, y / 25.0f, 2));
      a += 0.2f * clump * smoothstep(0.7f, 0.9f, speck) - 0.04f;
      p.at(x, y) = clamp01(a * inside);
    }
  });
}

// Pastel dab: pressure over the dab's shape; pigment stays where the paper's tooth stands higher
// than what the pressure leaves uncovered.
void drawPastelCell(Plane& p, int cell, float scale) {
  Rng rng(0x9a57e100u + uint32_t(cell) * 15485863u);
  const uint32_t seed = rng.next();
  const int kind = cell % 4;  // 0 round dab, 1-2 strokes, 3 broad side-of-stick stroke
  float angle = rng.range(-0.35f, 0.35f) + (cell % 3 == 2 ? kPi / 4 * (cell % 2 ? 1 : -1) : 0.0f);
  float halfL = 0, halfW = 0;
  if (kind == 0) {
    halfL = rng.range(75.0f, 95.0f);
    halfW = halfL * rng.range(0.75f, 0.95f);
  } else if (kind == 3) {
    halfL = rng.range(100.0f, 115.0f);
    halfW = rng.range(45.0f, 65.0f);
  } else {
    halfL = rng.range(105.0f, 118.0f);
    halfW = rng.range(20.0f, 36.0f);
  }
  halfL *= scale;
  halfW *= scale;
  const float c = std::cos(angle), s = std::sin(angle);
  const float power = kind == 3 ? 6.0f : 2.2f;
  forRows(kCell, [&](int y) {
    for (int x = 0; x < kCell; ++x) {
      const float dx = float(x) + 0.5f - 128, dy = float(y) + 0.5f - 128;
      const float u = dx * c + dy * s, v = -dx * s + dy * c;
      const float edgeNoise = 0.12f * fbm(seed, x / 14.0f, y / 14.0f, 3);
      const float r = std::pow(std::pow(std::fabs(u) / halfL, power) + std::pow(std::fabs(v) / halfW, power),
                               1.0f / power) +
                      edgeNoise;
      if (r > 1.15f) continue;
      // Pressure: firm in the middle, falling to the rim, streaky along the stroke.
      const float streak = fbm(seed + 3, u / 40.0f, v / 3.0f, 3);
      const float pressure = smoothstep(1.05f, 0.55f, r) * (0.8f + 0.25f * streak) *
                             (kind == 0 ? 1.0f : 0.85f + 0.15f * smoothstep(halfL, -halfL, u));
      // Tooth: honeycomb pits of laid pastel paper plus fine grain.
      const Worley w = worley(0x70074u, x / 5.0f, y / 5.0f);
      const float tooth = 0.55f * clamp01(w.f1 * 1.4f) + 0.45f * valueNoise(0x70075u, x / 1.6f, y / 1.6f);
      const float a = smoothstep(-0.12f, 0.12f, pressure * 0.95f - (1 - tooth));
      p.at(x, y) = a * (0.85f + 0.15f * pressure);
    }
  });
}

}  // namespace

void addBrushSheets(AssetList& out) {
  out.push_back({{"DefaultBrushes", "Brushes"}, [] { return sheet(48, 6, drawBristleCell); }});
  out.push_back({{"WatercolorBrushes"}, [] { return sheet(24, 3, drawWatercolorCell); }});
  out.push_back({{"PastelBrushes"}, [] { return sheet(16, 2, drawPastelCell); }});
}

}  // namespace pv::gen
