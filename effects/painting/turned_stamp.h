// A stamp turned about its centre and drawn `size` pixels square, sampled one pixel at a time:
// bilinear in the halved copy nearest its size, as a linear, mipmapped draw of the stamp would
// produce it. The painters read it directly where they score and lay strokes, so they never pay
// for drawing pixels they do not look at.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/image.h"

namespace effects {

// Where lo <= a + b t <= hi, narrowed into [t0, t1]; false when nothing is left. Lets the painters
// visit only the pixels of a row that can fall on a stamp's paint.
inline bool narrowToSlab(double a, double b, double lo, double hi, double& t0, double& t1) {
  if (std::fabs(b) < 1e-12) return a >= lo && a <= hi && t0 <= t1;
  double s0 = (lo - a) / b, s1 = (hi - a) / b;
  if (s0 > s1) std::swap(s0, s1);
  t0 = std::max(t0, s0);
  t1 = std::min(t1, s1);
  return t0 <= t1;
}

// The part of a stamp that holds paint (alpha above `floor`), as pixel bounds; empty (x0 > x1) when
// it holds none.
struct PaintedBox {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};
PaintedBox paintedBoxOf(const gfx::ImageRef& stamp, int floor);

// A stamp level's alpha inside a border of transparent pixels: a row sampler reads its four neighbours
// without asking whether they lie on the stamp. Bytes, so that a painter's stamps stay in the cache.
struct AlphaPlane {
  int width = 0;  // the level's width plus the border's two columns
  std::vector<uint8_t> alpha;
};
// One plane for each level of `mips`.
std::vector<AlphaPlane> alphaPlanes(const std::vector<gfx::ImageRef>& mips);

class TurnedStamp {
public:
  // `mips`: the stamp and its halvings (mipLevels); `angle` in radians, turning as the canvas does;
  // `painted`: where the first level holds any paint.
  TurnedStamp(const std::vector<gfx::ImageRef>& mips, const PaintedBox& painted, float angle, float size);
  // The same, with alphaPlanes(mips) for alphaRow to read: the same alphas in fewer steps.
  TurnedStamp(const std::vector<gfx::ImageRef>& mips, const std::vector<AlphaPlane>& planes, const PaintedBox& painted,
              float angle, float size);

  // The stamp's alpha (0..255, fractional) under the point (dx, dy) from the turn's centre.
  float alphaAt(float dx, float dy) const {
    const float u = (dx * cos_ + dy * sin_ + half_) * k_ - 0.5f;
    const float v = (-dx * sin_ + dy * cos_ + half_) * k_ - 0.5f;
    if (!(u > -1.0f && v > -1.0f && u < float(w_) && v < float(h_))) return 0.0f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    const float a00 = at(x0, y0), a10 = at(x0 + 1, y0), a01 = at(x0, y0 + 1), a11 = at(x0 + 1, y0 + 1);
    return (a00 + (a10 - a00) * fx) * (1 - fy) + (a01 + (a11 - a01) * fx) * fy;
  }
  // alphaAt(dx + i * step + 0.5, dy) for i = 0 .. n - 1 into out, four points at a time with the same
  // steps; a step above one serves painters that score a stamp on a sparse grid.
  void alphaRow(int dx, float dy, int n, float* out, int step = 1) const;
  // How far from the centre the stamp can reach: half its diagonal plus the filter's pixel.
  int reach() const { return int(std::ceil(half_ * 1.41422f)) + 1; }
  // The offsets dx, narrowed from [dx0, dx1], where the row at offset dy can meet paint; false when
  // it meets none.
  bool span(float dy, double& dx0, double& dx1) const {
    if (!level_) return false;
    const double k = k_, c = cos_, s = sin_;
    return narrowToSlab((dy * s + half_) * k - 0.5, c * k, bu0_, bu1_, dx0, dx1) &&
           narrowToSlab((dy * c + half_) * k - 0.5, -s * k, bv0_, bv1_, dx0, dx1);
  }

private:
  float at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0.0f;
    return float(gfx::alphaOf(level_->row(y)[x]));
  }
  const gfx::Image* level_ = nullptr;
  const AlphaPlane* plane_ = nullptr;  // level_'s plane, when given
  int w_ = 0, h_ = 0;
  float cos_ = 1, sin_ = 0, half_ = 0, k_ = 0;
  double bu0_ = 0, bv0_ = 0, bu1_ = -1, bv1_ = -1;  // the painted box in this level's pixels, widened
};

// The premultiplied pixel of a stamp tinted with `colour` (a premultiplied pixel, as the photo
// stores it) where the stamp's alpha is `alpha` (0..255) and the paint's opacity `opacity` (0..1):
// the colour's four bytes scaled alike, so a half-transparent colour keeps its hue and strength.
inline uint32_t tintedPixel(uint32_t color, float alpha, float opacity) {
  const float f = alpha * opacity * (1.0f / 255.0f);
  if (f <= 0 || gfx::alphaOf(color) == 0) return 0;
  const auto c = [&](int shift) { return uint32_t(float((color >> shift) & 0xFF) * f + 0.5f); };
  return gfx::argb(c(24), c(16), c(8), c(0));
}

}  // namespace effects
