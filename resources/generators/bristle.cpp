#include "resources/generators/bristle.h"

#include <vector>

namespace pv::gen {

namespace {

struct Strand {
  float rel;  // place across the brush, -1..1
  float halfWidth;
  std::vector<float> offset;     // sideways wander per pixel along the axis
  std::vector<float> intensity;  // paint per pixel along the axis (0 where the strand is absent)
};

}  // namespace

void drawBristleStroke(Plane& cov, float cx, float cy, const BristleStroke& s) {
  Rng rng(s.seed);
  const float halfL = s.length * 0.5f, halfW = s.width * 0.5f;
  const int n = int(std::ceil(s.length)) + 3;
  // Width profile along the axis: round heads are elliptical, flat ones keep their width to the end.
  const float power = lerp(7.0f, 2.0f, s.roundness);
  std::vector<float> profile(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float t = std::clamp((float(i) - 1 - halfL) / halfL, -1.0f, 1.0f);
    profile[size_t(i)] = std::pow(std::max(0.0f, 1 - std::pow(std::fabs(t), power)), 1.0f / power) *
                         (1.0f - 0.12f * (t + 1) * 0.5f);  // a slightly narrower tail
  }
  std::vector<Strand> strands(static_cast<size_t>(s.strands));
  // Dry patches are shared by neighbouring strands, so the brush skips in streaks, not in dots.
  const uint32_t drySeed = rng.next();
  for (int k = 0; k < s.strands; ++k) {
    Strand& st = strands[size_t(k)];
    st.rel = -1 + 2 * (float(k) + rng.range(0.1f, 0.9f)) / float(s.strands);
    st.halfWidth = std::max(0.55f, halfW / float(s.strands) * rng.range(0.6f, 1.9f));
    const float op = rng.range(0.45f, 1.0f);
    // Strands nearer the edge are shorter: the envelope frays at the corners.
    const float edge = std::fabs(st.rel);
    const float start = -halfL + s.ragged * s.length * (rng.range(0.0f, 0.16f) + 0.12f * edge * edge);
    const float end = halfL - s.ragged * s.length * (rng.range(0.0f, 0.30f) + 0.15f * edge * edge);
    const uint32_t sseed = rng.next();
    const float wanderScale = rng.range(50.0f, 120.0f);
    const float gapScale = rng.range(10.0f, 30.0f);
    st.offset.resize(size_t(n));
    st.intensity.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const float u = float(i) - 1 - halfL;
      st.offset[size_t(i)] = s.wander * st.halfWidth * 1.3f * gradientNoise(sseed, u / wanderScale, 0.5f);
      const float ramp = smoothstep(start, start + 5, u) * smoothstep(end, end - 9, u);
      const float t = (u + halfL) / s.length;  // 0 at the head, 1 at the tail
      const float dry = s.dryness * smoothstep(0.15f, 1.0f, t);
      const float gap = 0.6f * valueNoise(drySeed, u / 32.0f, st.rel * 5.0f) +
                        0.4f * valueNoise(sseed ^ 0xabcdU, u / gapScale, 3.5f);
      const float keep = dry > 0 ? smoothstep(dry - 0.12f, dry + 0.12f, gap) : 1.0f;
      st.intensity[size_t(i)] = op * ramp * keep;
    }
  }
  const uint32_t edgeSeed = rng.next();
  const float cs = std::cos(s.angle), sn = std::sin(s.angle);
  const float ext = std::sqrt(halfL * halfL + (halfW + std::fabs(s.bend)) * (halfW + std::fabs(s.bend))) + 3;
  const int x0 = std::max(0, int(cx - ext)), x1 = std::min(cov.w, int(cx + ext) + 1);
  const int y0 = std::max(0, int(cy - ext)), y1 = std::min(cov.h, int(cy + ext) + 1);
  forRows(y1 - y0, [&](int row) {
    const int y = y0 + row;
    float* out = cov.row(y);
    for (int x = x0; x < x1; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float u = dx * cs + dy * sn;
      if (std::fabs(u) > halfL + 1) continue;
      const float t = u / halfL;
      const float v = -dx * sn + dy * cs - s.bend * t * t;
      const float fi = std::clamp(u + halfL + 1, 0.0f, float(n - 1) - 0.001f);
      const int i0 = int(fi);
      const float fr = fi - float(i0);
      const float hw = halfW * lerp(profile[size_t(i0)], profile[size_t(i0) + 1], fr);
      if (std::fabs(v) > hw + halfW * 0.25f + 2) continue;
      float clear = 1;
      for (const Strand& st : strands) {
        const float c = st.rel * hw + lerp(st.offset[size_t(i0)], st.offset[size_t(i0) + 1], fr);
        const float d = std::fabs(v - c);
        if (d >= st.halfWidth + 0.5f) continue;
        const float a = clamp01(st.halfWidth + 0.5f - d) *
                        lerp(st.intensity[size_t(i0)], st.intensity[size_t(i0) + 1], fr);
        clear *= 1 - a;
      }
      // Paint body between the strands, inside a softly frayed outline.
      const float rim = hw * (1 + 0.06f * gradientNoise(edgeSeed, u / 9.0f, v > 0 ? 1.5f : 7.5f));
      const float inside = smoothstep(rim + 1.0f, rim - 3.0f, std::fabs(v)) *
                           smoothstep(halfL, halfL * 0.6f, std::fabs(u)) *
                           (0.75f + 0.25f * valueNoise(edgeSeed + 1, u / 5.0f, v / 2.0f));
      clear *= 1 - s.body * inside;
      const float a = (1 - clear) * s.opacity;
      out[x] = 1 - (1 - out[x]) * (1 - a);
    }
  });
}

}  // namespace pv::gen
