// OldFilmTexture 2904x2064: worn film over a mid-grey base: grain, vertical scratches light and
// dark, dust specks, a few hairs and soft blotches. The effect subtracts the mean, so the picture
// is shifted to a mean of 128 at the end.
#include "resources/generators/assets.h"

namespace pv::gen {

namespace {

constexpr int kW = 2904, kH = 2064;

Raster film() {
  const uint32_t seed = 0xf11a0000u;
  Plane p(kW, kH);
  // Grain: fine clumps of silver at two sizes.
  forRows(kH, [&](int y) {
    float* r = p.row(y);
    for (int x = 0; x < kW; ++x) {
      const float fine = unitHash(seed, x, y) + unitHash(seed + 1, x, y) - 1.0f;
      const float clump = valueNoise(seed + 2, x / 1.8f, y / 1.8f) - 0.5f;
      r[x] = 128.0f + 12.0f * fine + 13.0f * clump;
    }
  });
  Rng rng(seed + 3);
  // A few soft blotches: stains and uneven development.
  for (int k = 0; k < 7; ++k) {
    const float cx = rng.range(0, kW), cy = rng.range(0, kH), r = rng.range(90.0f, 320.0f);
    const float magnitude = rng.range(5.0f, 11.0f);
    const float value = magnitude * (rng.uniform() < 0.5f ? -1.0f : 1.0f);
    const uint32_t bs = rng.next();
    const int x0 = std::max(0, int(cx - 1.6f * r)), x1 = std::min(kW, int(cx + 1.6f * r));
    const int y0 = std::max(0, int(cy - 1.6f * r)), y1 = std::min(kH, int(cy + 1.6f * r));
    if (y1 <= y0) continue;
    forRows(y1 - y0, [&](int row) {
      const int y = y0 + row;
      for (int x = x0; x < x1; ++x) {
        const float dx = (x - cx) / r, dy = (y - cy) / r;
        const float d = std::sqrt(dx * dx + dy * dy) + 0.35f * fbm(bs, x / 80.0f, y / 80.0f, 3);
        p.at(x, y) += value * smoothstep(1.0f, 0.3f, d);
      }
    });
  }
  // Vertical scratches of varying length, width and brightness, wobbling a little.
  std::vector<float> xy, hw;
  for (int k = 0; k < 46; ++k) {
    const float x = rng.range(0, kW);
    const float len = kH * (rng.uniform() < 0.35f ? rng.range(0.7f, 1.2f) : rng.range(0.08f, 0.5f));
    const float top = rng.range(-0.2f * kH, kH - 0.3f * len);
    const float w = rng.uniform() < 0.8f ? rng.range(0.5f, 1.3f) : rng.range(1.5f, 3.0f);
    const float sign = rng.uniform() < 0.6f ? 1.0f : -1.0f;
    const float value = sign * rng.range(18.0f, 70.0f);
    const float wobble = rng.range(0.5f, 4.0f);
    const uint32_t ss = rng.next();
    xy.clear();
    hw.clear();
    for (float t = 0; t <= len; t += 16) {
      xy.push_back(x + wobble * gradientNoise(ss, t / 300.0f, 0.5f));
      xy.push_back(top + t);
      // Scratches fade and break along their length.
      const float fade = 0.5f + 0.5f * valueNoise(ss + 1, t / 90.0f, 0.5f);
      hw.push_back(w * 0.5f * (0.4f + 0.6f * fade));
    }
    drawPolyline(p, xy, hw, value, Blend::Add);
  }
  // Dust: small irregular specks, mostly dark, some light.
  for (int k = 0; k < 420; ++k) {
    const float cx = rng.range(0, kW), cy = rng.range(0, kH);
    const float r = rng.uniform() < 0.85f ? rng.range(0.8f, 2.5f) : rng.range(2.5f, 6.0f);
    const float value = 128.0f + (rng.uniform() < 0.75f ? -rng.range(40.0f, 90.0f) : rng.range(30.0f, 70.0f));
    const int blobs = 1 + rng.below(3);
    for (int b = 0; b < blobs; ++b) {
      // One draw per statement: the order of a call's arguments is the compiler's choice, the texture's is not.
      const float angle = rng.range(0, kPi);
      const float ry = r * rng.range(0.4f, 0.9f);
      const float rx = r * rng.range(0.6f, 1.1f);
      const float y = cy + rng.range(-r, r);
      const float x = cx + rng.range(-r, r);
      drawEllipse(p, x, y, rx, ry, angle, value, 1.0f, Blend::Over);
    }
  }
  // Hairs: thin dark curves that wander.
  for (int k = 0; k < 9; ++k) {
    float x = rng.range(0, kW), y = rng.range(0, kH), a = rng.range(0, 2 * kPi);
    const float len = rng.range(120.0f, 480.0f), w = rng.range(0.6f, 1.3f);
    const float value = rng.uniform() < 0.8f ? 45.0f : 200.0f;
    xy.clear();
    hw.clear();
    for (float t = 0; t <= len; t += 4) {
      xy.push_back(x);
      xy.push_back(y);
      hw.push_back(w);
      a += rng.range(-0.12f, 0.12f) + 0.02f * std::sin(t / 40.0f);
      x += 4 * std::cos(a);
      y += 4 * std::sin(a);
    }
    drawPolyline(p, xy, hw, value, Blend::Over);
  }
  const Stats s = stats(p);
  const float shift = 128.0f - float(s.mean);
  forRows(kH, [&](int y) {
    for (float* r = p.row(y); r != p.row(y) + kW; ++r) *r += shift;
  });
  return greyFrom(p);
}

}  // namespace

void addFilmTexture(AssetList& out) { out.push_back({{"OldFilmTexture"}, film}); }

}  // namespace pv::gen
