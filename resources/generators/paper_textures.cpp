// TextureList: tileable 1024x1024 grey reliefs (mean mid-grey, modest contrast) that the effects
// emboss under their results: Canvas, Paper, Impasto, watercolor, cardboard, fabric.
#include "resources/generators/assets.h"

namespace pv::gen {

namespace {

constexpr int kSize = 1024;

// Plain weave of `threads` warp and weft threads across the tile. Each thread has its own width,
// place and waviness; the crossing threads alternate over and under.
Plane weave(uint32_t seed, int threads, float fill, float fuzz) {
  const float pitch = float(kSize) / float(threads);
  Plane p(kSize, kSize);
  forRows(kSize, [&](int y) {
    for (int x = 0; x < kSize; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      // Threads wander a little; the wander of a vertical thread depends on y and vice versa.
      const float ux = (fx + 1.4f * gradientNoise(seed + 1, fy / 128.0f, fx / pitch, 8, threads)) / pitch;
      const float uy = (fy + 1.4f * gradientNoise(seed + 2, fx / 128.0f, fy / pitch, 8, threads)) / pitch;
      const int i = int(std::floor(ux)), j = int(std::floor(uy));
      const float gx = ux - float(i), gy = uy - float(j);
      const int ti = wrapIndex(i, threads), tj = wrapIndex(j, threads);
      // Each thread has its own thickness, and slubs thicken it here and there along its length.
      const float wv = fill * (0.8f + 0.35f * unitHash(seed + 3, ti, 0)) *
                       (1 + 0.22f * gradientNoise(seed + 8, fy / 64.0f, float(ti) + 0.5f, 16, threads));
      const float wh = fill * (0.8f + 0.35f * unitHash(seed + 4, tj, 0)) *
                       (1 + 0.22f * gradientNoise(seed + 9, fx / 64.0f, float(tj) + 0.5f, 16, threads));
      const float ax = (gx - 0.5f) / wv, ay = (gy - 0.5f) / wh;
      const float vProfile = std::sqrt(std::max(0.0f, 1 - ax * ax));
      const float hProfile = std::sqrt(std::max(0.0f, 1 - ay * ay));
      const bool vOver = ((ti + tj) & 1) == 0;
      const float vLift = std::sin(kPi * gy) * (vOver ? 1.0f : -1.0f);
      const float hLift = std::sin(kPi * gx) * (vOver ? -1.0f : 1.0f);
      // Fibre texture runs along each thread.
      const float vFibre = fbm(seed + 5, fx / 2.0f, fy / 16.0f, 2, 0.5f, kSize / 2, kSize / 16);
      const float hFibre = fbm(seed + 6, fx / 16.0f, fy / 2.0f, 2, 0.5f, kSize / 16, kSize / 2);
      const float v = vProfile * (0.62f + 0.38f * vLift) + fuzz * vFibre * vProfile;
      const float h = hProfile * (0.62f + 0.38f * hLift) + fuzz * hFibre * hProfile;
      p.at(x, y) = std::max(v, h) + 0.12f * fbm(seed + 7, fx / 128.0f, fy / 128.0f, 3, 0.5f, 8, 8);
    }
  });
  return p;
}

Raster canvas() {
  Plane p = weave(0x7e100001u, 48, 0.47f, 0.22f);
  blur(p, 0.7f, true);
  normalise(p, 128, 26);
  return greyFrom(p);
}

Raster fabric() {
  Plane p = weave(0x7e100002u, 128, 0.5f, 0.1f);
  blur(p, 0.5f, true);
  normalise(p, 128, 22);
  return greyFrom(p);
}

// Fibres laid as thin curved lines in random directions, wrapping at the tile's edges.
void layFibres(Plane& p, uint32_t seed, int count, float minLen, float maxLen, float minHw, float maxHw, float strength,
               float horizontalBias) {
  Rng rng(seed);
  std::vector<float> xy, hw;
  for (int k = 0; k < count; ++k) {
    float x = rng.range(0, kSize), y = rng.range(0, kSize);
    float a = rng.range(0, kPi);
    if (rng.uniform() < horizontalBias) a = rng.range(-0.25f, 0.25f);
    const float len = rng.range(minLen, maxLen), w = rng.range(minHw, maxHw);
    const float turn = rng.range(-0.006f, 0.006f);  // radians per pixel: fibres bend, never curl
    const int steps = std::max(2, int(len / 6));
    xy.clear();
    hw.clear();
    for (int s = 0; s <= steps; ++s) {
      xy.push_back(x);
      xy.push_back(y);
      hw.push_back(w * (0.6f + 0.4f * std::sin(kPi * float(s) / float(steps))));
      x += std::cos(a) * len / float(steps);
      y += std::sin(a) * len / float(steps);
      a += turn * len / float(steps) + rng.range(-0.08f, 0.08f);
    }
    const float sign = rng.uniform() < 0.7f ? 1.0f : -0.6f;
    const float value = strength * sign * rng.range(0.4f, 1.0f);
    drawPolyline(p, xy, hw, value, Blend::Add, true);
  }
}

Raster paper() {
  const uint32_t seed = 0x7e100003u;
  Plane p(kSize, kSize);
  forRows(kSize, [&](int y) {
    for (int x = 0; x < kSize; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      p.at(x, y) = 0.5f * fbm(seed, fx / 4.0f, fy / 4.0f, 2, 0.5f, kSize / 4, kSize / 4) +
                   0.35f * fbm(seed + 1, fx / 16.0f, fy / 16.0f, 3, 0.5f, kSize / 16, kSize / 16) +
                   0.3f * fbm(seed + 2, fx / 128.0f, fy / 128.0f, 3, 0.5f, kSize / 128, kSize / 128);
    }
  });
  layFibres(p, seed + 10, 2600, 15, 70, 0.45f, 0.9f, 0.22f, 0.0f);
  blur(p, 0.6f, true);
  normalise(p, 128, 15);
  return greyFrom(p);
}

Raster cardboard() {
  const uint32_t seed = 0x7e100004u;
  Plane p(kSize, kSize);
  forRows(kSize, [&](int y) {
    for (int x = 0; x < kSize; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      // Faint corrugation: 16 bands across the tile.
      const float bands = 0.06f * std::sin(2 * kPi * fy * 16.0f / kSize);
      p.at(x, y) = bands + 0.4f * fbm(seed, fx / 64.0f, fy / 64.0f, 4, 0.55f, kSize / 64, kSize / 64) +
                   0.25f * fbm(seed + 1, fx / 4.0f, fy / 4.0f, 2, 0.5f, kSize / 4, kSize / 4);
    }
  });
  layFibres(p, seed + 10, 3000, 30, 140, 0.8f, 2.0f, 0.15f, 0.35f);
  blur(p, 0.8f, true);
  normalise(p, 128, 22);
  return greyFrom(p);
}

Raster watercolorPaper() {
  Plane p(kSize, kSize);
  forRows(kSize, [&](int y) {
    for (int x = 0; x < kSize; ++x) p.at(x, y) = coldPressTooth(0x7e100005u, x + 0.5f, y + 0.5f, kSize, kSize);
  });
  blur(p, 0.8f, true);
  normalise(p, 128, 22);
  return greyFrom(p);
}

// Thick paint laid in strokes, later ones over earlier ones: grooves from the bristles along each
// stroke, paint pushed up at its sides and piled at its end.
Raster impasto() {
  const uint32_t seed = 0x7e100006u;
  Plane p(kSize, kSize);
  forRows(kSize, [&](int y) {
    for (int x = 0; x < kSize; ++x) p.at(x, y) = 0.75f + 0.3f * fbm(seed, x / 64.0f, y / 64.0f, 3, 0.5f, 16, 16);
  });
  Rng rng(seed + 1);
  const int strokes = 520;
  for (int k = 0; k < strokes; ++k) {
    const float cx = rng.range(0, kSize), cy = rng.range(0, kSize);
    // Directions follow a slow field so neighbouring strokes agree, as a painter's hand does.
    const float field = fbm(seed + 2, cx / 256.0f, cy / 256.0f, 2, 0.5f, 4, 4);
    const float a = field * 3.5f + rng.range(-0.35f, 0.35f);
    const float halfL = rng.range(45.0f, 100.0f), halfW = rng.range(16.0f, 32.0f);
    const float groove = rng.range(3.5f, 7.5f);
    const float bend = rng.range(-0.35f, 0.35f) * halfW;
    const uint32_t ss = rng.next();
    const float c = std::cos(a), s = std::sin(a);
    const int ext = int(halfL + halfW + std::fabs(bend) + 4);
    const int y0 = int(cy) - ext;
    // Rows of one stroke in parallel; strokes stay in order, later paint covering earlier.
    forRows(2 * ext + 1, [&](int row) {
      const int y = y0 + row;
      float* dst = p.row(wrapIndex(y, kSize));
      for (int x = int(cx) - ext; x <= int(cx) + ext; ++x) {
        const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
        const float u = dx * c + dy * s;
        const float t = u / halfL;
        const float v = -dx * s + dy * c - bend * t * t;
        const float r = std::fabs(v) / halfW;
        // Rounded-rectangle outline, frayed a little.
        const float q = std::pow(std::pow(std::fabs(t), 4.0f) + std::pow(r, 4.0f), 0.25f);
        if (q > 1.15f) continue;
        const float edge = 1 + 0.07f * gradientNoise(ss, u / 14.0f, v / 14.0f);
        const float cov = smoothstep(1.0f, 0.88f, q / edge);
        if (cov <= 0) continue;
        // Bristle grooves, uneven in depth and spacing.
        const float ridges = 0.34f *
                             std::sin(2 * kPi * v / groove + 2.2f * gradientNoise(ss + 1, u / 40.0f, v / 10.0f)) *
                             (0.35f + 0.65f * valueNoise(ss + 2, u / 22.0f, v / 5.0f));
        const float sides = 0.15f * smoothstep(0.6f, 0.95f, r);
        const float pile = 0.18f * std::exp(-(t - 0.75f) * (t - 0.75f) / 0.03f);
        const float h = 0.75f + ridges * (0.6f + 0.4f * smoothstep(-1.0f, 0.5f, -t)) + sides + pile;
        float& d = dst[wrapIndex(x, kSize)];
        d += (h - d) * cov;
      }
    });
  }
  blur(p, 1.3f, true);
  normalise(p, 128, 26);
  return greyFrom(p);
}

}  // namespace

void addPaperTextures(AssetList& out) {
  out.push_back({{"TextureList/Canvas"}, canvas});
  out.push_back({{"TextureList/Paper"}, paper});
  out.push_back({{"TextureList/Impasto"}, impasto});
  out.push_back({{"TextureList/watercolor"}, watercolorPaper});
  out.push_back({{"TextureList/cardboard"}, cardboard});
  out.push_back({{"TextureList/fabric"}, fabric});
}

}  // namespace pv::gen
