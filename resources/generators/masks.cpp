// PaintBrushSim, PaintBrushSim2, PaintBrushSim3: small bristle dabs in alpha, the tip of the
// simulated brush: a round dab, a flat dab and a small round dab, speckled where strands part.
#include "resources/generators/assets.h"
#include "resources/generators/bristle.h"

namespace pv::gen {

namespace {

Raster dab(int w, int h, bool flat, uint32_t seed) {
  Plane p(w, h);
  BristleStroke s;
  const float size = float(std::min(w, h));
  s.length = flat ? size * 0.62f : size * 0.82f;
  s.width = flat ? float(w) * 0.86f : size * 0.8f;
  s.angle = kPi / 2;  // strands run down the dab
  s.strands = std::max(20, int(size * 0.6f));
  s.wander = 0.6f;
  s.dryness = 0.35f;
  s.ragged = 0.45f;
  s.roundness = flat ? 0.25f : 1.0f;
  s.body = 0.3f;
  s.seed = seed;
  drawBristleStroke(p, w / 2.0f, h / 2.0f, s);
  // Speckle: pigment missing in small pits, more toward the rim.
  forRows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const float dx = (x + 0.5f - w / 2.0f) / (w / 2.0f), dy = (y + 0.5f - h / 2.0f) / (h / 2.0f);
      const float r = std::sqrt(dx * dx + dy * dy);
      const float pit = valueNoise(seed + 5, x / 1.4f, y / 1.4f);
      p.at(x, y) *= 1 - 0.8f * smoothstep(0.75f - 0.3f * r, 0.95f - 0.3f * r, pit);
    }
  });
  blur(p, 0.6f, false);
  // Nothing may touch the picture's border.
  forRows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const float e = float(std::min({x, y, w - 1 - x, h - 1 - y}));
      p.at(x, y) *= smoothstep(0.0f, 2.5f, e);
    }
  });
  return alphaFrom(p);
}

}  // namespace

void addBristleMasks(AssetList& out) {
  out.push_back({{"PaintBrushSim"}, [] { return dab(80, 80, false, 0xb1001u); }});
  out.push_back({{"PaintBrushSim2"}, [] { return dab(54, 56, true, 0xb1002u); }});
  out.push_back({{"PaintBrushSim3"}, [] { return dab(38, 39, false, 0xb1003u); }});
}

}  // namespace pv::gen
