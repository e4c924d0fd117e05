// WatercolorTexture (1024x1024) and VCLwatercolortexture (1024x768): opaque cold-press watercolour
// paper, tileable, light with modest relief; the effects read their brightness as a grid.
#include "resources/generators/assets.h"

namespace pv::gen {

float coldPressTooth(uint32_t seed, float x, float y, int w, int h) {
  // Lattices counted in whole cells across the tile so that every term wraps.
  const int cx = w / 32, cy = h / 32;    // 32-pixel cells: the pits of the tooth
  const int bx = w / 128, by = h / 128;  // 128-pixel cells: the paper's cloudy formation
  const float fx = x / 32.0f, fy = y / 32.0f;
  // Domain warp so the pits are not laid on a visible grid.
  const float wx = fx + 0.35f * gradientNoise(seed + 1, x / 64.0f, y / 64.0f, w / 64, h / 64);
  const float wy = fy + 0.35f * gradientNoise(seed + 2, x / 64.0f, y / 64.0f, w / 64, h / 64);
  const Worley a = worley(seed + 3, wx, wy, cx, cy);
  const Worley b = worley(seed + 4, wx * 2, wy * 2, cx * 2, cy * 2);
  // Dimples around scattered points, rounded hills between them.
  const float pits = 0.6f * (1 - smoothstep(0.0f, 0.5f, a.f1)) + 0.4f * (1 - smoothstep(0.0f, 0.45f, b.f1));
  const float hills = fbm(seed + 7, x / 16.0f, y / 16.0f, 3, 0.55f, w / 16, h / 16);
  const float grain = fbm(seed + 5, x / 4.0f, y / 4.0f, 2, 0.5f, w / 4, h / 4);
  const float cloud = fbm(seed + 6, x / 128.0f, y / 128.0f, 4, 0.5f, bx, by);
  return -0.9f * pits + 1.3f * hills + 0.3f * grain + 0.45f * cloud;
}

namespace {

Raster paper(int w, int h, uint32_t seed, float mean, float spread) {
  Plane p(w, h);
  forRows(h, [&](int y) {
    for (int x = 0; x < w; ++x) p.at(x, y) = coldPressTooth(seed, x + 0.5f, y + 0.5f, w, h);
  });
  blur(p, 0.8f, true);
  normalise(p, mean, spread);
  return greyFrom(p);
}

}  // namespace

void addWatercolorTextures(AssetList& out) {
  out.push_back({{"WatercolorTexture"}, [] { return paper(1024, 1024, 0xc01d0001u, 222.0f, 9.0f); }});
  out.push_back({{"VCLwatercolortexture"}, [] { return paper(1024, 768, 0xc01d0002u, 222.0f, 9.0f); }});
}

}  // namespace pv::gen
