// PencilTexture 512x166: graphite shading on paper whose brightness picks a column: dense, crossed
// hatching at the left, a few light strokes at the right, the paper's tooth showing through.
#include "resources/generators/assets.h"

namespace pv::gen {

namespace {

constexpr int kW = 512, kH = 166;
constexpr float kPaper = 244.0f;

// Tone each column aims for: dark graphite at the left to nearly bare paper at the right.
float targetTone(float x) {
  const float t = x / float(kW - 1);
  return lerp(48.0f, 240.0f, std::pow(t, 0.9f));
}

Raster pencil() {
  const uint32_t seed = 0x9e1c1100u;
  // The paper's tooth: graphite catches on its peaks first.
  Plane tooth(kW, kH), paper(kW, kH);
  forRows(kH, [&](int y) {
    for (int x = 0; x < kW; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const Worley w = worley(seed, fx / 4.5f, fy / 4.5f);
      const float t = 0.5f * clamp01(w.f1 * 1.3f) + 0.35f * valueNoise(seed + 1, fx / 1.9f, fy / 2.6f) +
                      0.15f * (0.5f + 0.5f * fbm(seed + 2, fx / 20.0f, fy / 20.0f, 3));
      tooth.at(x, y) = t;
      paper.at(x, y) = kPaper + 5.0f * (t - 0.5f);
    }
  });

  // Strokes: the main hatching leans one way, a crossing layer the other way on the dark side.
  Plane graphite(kW, kH);
  Rng rng(seed + 3);
  auto stroke = [&](float angle, float widthScale) {
    const float cx = rng.range(-40.0f, kW + 40.0f), cy = rng.range(-20.0f, kH + 20.0f);
    const float len = rng.range(45.0f, 140.0f);
    const float hw = rng.range(0.8f, 1.5f) * widthScale;
    const float pressure = rng.range(0.45f, 1.0f);
    const float a = angle + rng.range(-0.07f, 0.07f);
    const float bend = rng.range(-3.0f, 3.0f);
    const float dx = std::cos(a), dy = std::sin(a);
    const uint32_t ss = rng.next();
    const float halfL = len / 2;
    const int y0 = std::max(0, int(cy - halfL - 3)), y1 = std::min(kH, int(cy + halfL + 4));
    if (y1 <= y0) return;
    forRows(y1 - y0, [&](int row) {
      const int y = y0 + row;
      float* g = graphite.row(y);
      const float* th = tooth.row(y);
      for (int x = 0; x < kW; ++x) {
        const float px = x + 0.5f - cx, py = y + 0.5f - cy;
        const float u = px * dx + py * dy;
        if (std::fabs(u) > halfL) continue;
        const float t = u / halfL;
        const float v = -px * dy + py * dx - bend * t * t;
        const float d = std::fabs(v);
        if (d > hw + 1.0f) continue;
        const float cov = clamp01(hw + 0.5f - d);
        // Pressure fades in and out at the ends and flickers along the stroke.
        const float p = pressure * smoothstep(1.0f, 0.7f, std::fabs(t)) *
                        (0.8f + 0.2f * valueNoise(ss, u / 6.0f, 0.5f));
        const float threshold = 0.95f - 0.8f * p;
        const float deposit = 0.3f + 0.7f * smoothstep(threshold - 0.08f, threshold + 0.08f, th[x]);
        g[x] += cov * p * deposit * 0.6f;
      }
    });
  };
  const float lean = kPi / 2 - 0.33f;  // about 19 degrees off the vertical
  for (int k = 0; k < 5200; ++k) {
    // Density of strokes falls from left to right.
    const float probe = rng.range(0.0f, 1.0f);
    const float xHint = rng.range(0.0f, float(kW));
    const float want = std::pow(1.0f - xHint / (kW + 60.0f), 1.6f);
    if (probe <= want) stroke(lean, 1.0f);
  }
  for (int k = 0; k < 1800; ++k) {
    const float probe = rng.range(0.0f, 1.0f);
    const float xHint = rng.range(0.0f, float(kW));
    const float want = std::pow(clamp01(1.0f - xHint / (kW * 0.55f)), 2.0f);
    if (probe <= want) stroke(kPi / 2 + 0.45f, 0.9f);
  }
  // Graphite dust smudged between the strokes, caught by the tooth as well.
  Plane dust = graphite;
  blur(dust, 3.0f, false);
  forRows(kH, [&](int y) {
    for (int x = 0; x < kW; ++x)
      graphite.at(x, y) += 0.6f * dust.at(x, y) * (0.35f + 0.65f * smoothstep(0.15f, 0.7f, tooth.at(x, y)));
  });
  // Strength of graphite per column, found so that each column's mean tone lands on its target:
  // then the brightness of a column is exactly what picks it.
  std::vector<float> k(kW);
  forItems(kW, [&](int x) {
    const int xa = std::max(0, x - 3), xb = std::min(kW - 1, x + 3);
    float lo = 0, hi = 4;
    for (int it = 0; it < 40; ++it) {
      const float mid = (lo + hi) / 2;
      double sum = 0;
      for (int y = 0; y < kH; ++y)
        for (int xx = xa; xx <= xb; ++xx) sum += paper.at(xx, y) * std::exp(-mid * graphite.at(xx, y));
      const float mean = float(sum / (double(kH) * (xb - xa + 1)));
      (mean > targetTone(float(x)) ? lo : hi) = mid;
    }
    k[size_t(x)] = (lo + hi) / 2;
  });
  Plane out(kW, kH);
  forRows(kH, [&](int y) {
    for (int x = 0; x < kW; ++x) out.at(x, y) = paper.at(x, y) * std::exp(-k[size_t(x)] * graphite.at(x, y));
  });
  return greyFrom(out);
}

}  // namespace

void addPencilTexture(AssetList& out) { out.push_back({{"PencilTexture"}, pencil}); }

}  // namespace pv::gen
