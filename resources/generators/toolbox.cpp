/*
 * Provides the noise, random numbers, float planes, shape drawing and 8-bit conversion that
 * texture generators build on. A typical path fills a Plane from noise row by row, draws shapes
 * into it, blurs and normalises it, then converts it to a Raster. Noise is hashed from seed and
 * lattice position, so it needs no state and gives the same value from any thread; an Rng does
 * carry state, so its draws depend on call order. Shape drawing runs serially on the calling
 * thread, while the whole-plane passes split their work by row or column.
 */
#include "resources/generators/toolbox.h"

#include <array>

#include "rtl/parallel.h"

namespace pv::gen {

// The state steps by an odd constant, so it visits all 2^64 values before repeating. The mixing
// works on a copy and the upper half is returned. Adding or removing a draw shifts every later
// value from the same Rng.
uint32_t Rng::next() {
  uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return uint32_t((z ^ (z >> 31)) >> 32);
}

float Rng::normal() {
  // Sum of four uniforms: bounded, smooth enough, and free of library transcendental calls.
  float s = 0;
  for (int i = 0; i < 4; ++i) s += uniform();
  // Four uniforms have mean 2 and variance 4/12, so subtracting 2 and scaling by sqrt(3) gives
  // mean 0 and deviation 1. Results stay within about ±3.46.
  return (s - 2.0f) * 1.7320508f;
}

namespace {

// Quintic ease whose first and second derivatives vanish at 0 and 1, so neighbouring noise cells
// join without visible creases.
inline float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

inline int latticeIndex(int i, int period) { return period > 0 ? wrapIndex(i, period) : i; }

struct Grad {
  float x, y;
};
// Sixteen evenly spread unit gradients.
const std::array<Grad, 16> kGrads = [] {
  std::array<Grad, 16> g{};
  for (int i = 0; i < 16; ++i) g[i] = {std::cos(float(i) * kPi / 8), std::sin(float(i) * kPi / 8)};
  return g;
}();

}  // namespace

float valueNoise(uint32_t seed, float x, float y, int px, int py) {
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const int xi = int(fx0), yi = int(fy0);
  const float tx = fade(x - fx0), ty = fade(y - fy0);
  // Both corners are wrapped separately so the last cell blends into the first: with px = 8, x =
  // 7.5 mixes columns 7 and 0.
  const int x0 = latticeIndex(xi, px), x1 = latticeIndex(xi + 1, px);
  const int y0 = latticeIndex(yi, py), y1 = latticeIndex(yi + 1, py);
  const float a = unitHash(seed, x0, y0), b = unitHash(seed, x1, y0);
  const float c = unitHash(seed, x0, y1), d = unitHash(seed, x1, y1);
  return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

float gradientNoise(uint32_t seed, float x, float y, int px, int py) {
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const int xi = int(fx0), yi = int(fy0);
  const float dx = x - fx0, dy = y - fy0;
  auto dotGrad = [&](int ix, int iy, float ox, float oy) {
    // The mask keeps the index within the sixteen gradients; it must change together with the
    // table size.
    const Grad& g = kGrads[hash3(seed, latticeIndex(ix, px), latticeIndex(iy, py)) & 15];
    return g.x * ox + g.y * oy;
  };
  const float n00 = dotGrad(xi, yi, dx, dy), n10 = dotGrad(xi + 1, yi, dx - 1, dy);
  const float n01 = dotGrad(xi, yi + 1, dx, dy - 1), n11 = dotGrad(xi + 1, yi + 1, dx - 1, dy - 1);
  const float tx = fade(dx), ty = fade(dy);
  // At a cell centre each corner offset is 0.7071 long, so unit gradients give at most 0.7071
  // there; sqrt(2) brings that peak to 1.
  return 1.41421356f * lerp(lerp(n00, n10, tx), lerp(n01, n11, tx), ty);
}

float fbm(uint32_t seed, float x, float y, int octaves, float gain, int px, int py) {
  float sum = 0, amp = 1, norm = 0, f = 1;
  for (int o = 0; o < octaves; ++o) {
    // The period grows with the frequency, so each octave still closes at the same tile edge; a
    // period of 0 stays 0, meaning no wrap. Octaves use different seeds so their lattices do not
    // repeat one another.
    sum += amp * gradientNoise(seed + uint32_t(o) * 0x51ed27U, x * f, y * f, px * int(f), py * int(f));
    norm += amp;
    amp *= gain;
    f *= 2;
  }
  // Dividing by the summed amplitudes keeps the range independent of octave count: three octaves
  // at gain 0.5 divide by 1.75. At least one octave is required.
  return sum / norm;
}

float ridged(uint32_t seed, float x, float y, int octaves, float gain, int px, int py) {
  float sum = 0, amp = 1, norm = 0, f = 1;
  for (int o = 0; o < octaves; ++o) {
    const float n = 1.0f -
                    std::fabs(gradientNoise(seed + uint32_t(o) * 0x3c6ef3U, x * f, y * f, px * int(f), py * int(f)));
    sum += amp * n * n;
    norm += amp;
    amp *= gain;
    f *= 2;
  }
  return sum / norm;
}

Worley worley(uint32_t seed, float x, float y, int px, int py) {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  float f1 = 1e9f, f2 = 1e9f;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      const int cx = xi + i, cy = yi + j;
      const uint32_t h = hash3(seed, latticeIndex(cx, px), latticeIndex(cy, py));
      // The hash uses the wrapped cell but the position uses the unwrapped one, so distances stay
      // right across the tile seam. The low 16 bits place the point in x, the high 16 in y.
      const float fx = float(cx) + float(h & 0xffff) / 65536.0f;
      const float fy = float(cy) + float(h >> 16) / 65536.0f;
      const float d = std::sqrt((fx - x) * (fx - x) + (fy - y) * (fy - y));
      if (d < f1) {
        f2 = f1;
        f1 = d;
      } else if (d < f2) {
        f2 = d;
      }
    }
  }
  return {f1, f2};
}

float Plane::sampleWrap(float x, float y) const {
  // Moves pixel centres onto whole numbers: x = 0.5 reads column 0 alone, while x = 0 mixes the
  // last and first columns equally.
  x -= 0.5f;
  y -= 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const int x0 = int(fx), y0 = int(fy);
  const float tx = x - fx, ty = y - fy;
  return lerp(lerp(wrapped(x0, y0), wrapped(x0 + 1, y0), tx), lerp(wrapped(x0, y0 + 1), wrapped(x0 + 1, y0 + 1), tx),
              ty);
}

// Rows may run at the same time, so fn must write only to its own row and must not draw from a
// shared Rng.
void forRows(int h, const std::function<void(int y)>& fn) {
  rtl::parallelFor(0, h, 8, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) fn(y);
  });
}

void forItems(int n, const std::function<void(int i)>& fn) {
  rtl::parallelFor(0, n, 1, [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i) fn(i);
  });
}

Stats stats(const Plane& p) {
  // Each row writes its own slot and the slots are added serially below, because floating-point
  // sums change with the order of addition.
  std::vector<double> sums(size_t(p.h)), sq(size_t(p.h));
  forRows(p.h, [&](int y) {
    double s = 0, q = 0;
    for (const float* r = p.row(y); r != p.row(y) + p.w; ++r) {
      s += *r;
      q += double(*r) * *r;
    }
    sums[size_t(y)] = s;
    sq[size_t(y)] = q;
  });
  double s = 0, q = 0;
  for (int y = 0; y < p.h; ++y) {
    s += sums[size_t(y)];
    q += sq[size_t(y)];
  }
  const double n = double(p.w) * p.h;
  const double mean = s / n;
  // Rounding can push the variance of a nearly flat plane just below zero, and the clamp keeps the
  // square root from giving NaN.
  return {mean, std::sqrt(std::max(0.0, q / n - mean * mean))};
}

void normalise(Plane& p, float mean, float stddev) {
  const Stats s = stats(p);
  // A flat plane has no contrast to stretch, so a gain of 0 sets every pixel to the requested
  // mean.
  const float k = s.stddev > 1e-9 ? float(stddev / s.stddev) : 0.0f;
  const float m = float(s.mean);
  forRows(p.h, [&](int y) {
    for (float* r = p.row(y); r != p.row(y) + p.w; ++r) *r = mean + (*r - m) * k;
  });
}

namespace {

// One box pass of radius r along a line of n samples read with stride.
void boxLine(const float* src, float* dst, int n, size_t stride, int r, bool wrap) {
  auto get = [&](int i) {
    i = wrap ? wrapIndex(i, n) : std::clamp(i, 0, n - 1);
    return src[size_t(i) * stride];
  };
  double acc = 0;
  for (int i = -r; i <= r; ++i) acc += get(i);
  const double inv = 1.0 / (2 * r + 1);
  for (int i = 0; i < n; ++i) {
    dst[size_t(i) * stride] = float(acc * inv);
    // Slides the window by one sample: with r = 1, moving from 0 to 1 adds sample 2 and drops
    // sample -1. Old samples are read again here, so src and dst must not overlap.
    acc += get(i + r + 1) - get(i - r);
  }
}

}  // namespace

void blur(Plane& p, float sigma, bool wrap) {
  if (sigma <= 0.3f) return;
  // Three boxes of width 2r + 1 have total variance ((2r + 1)^2 - 1) / 4; setting that to sigma^2
  // and solving gives r. Sigma 3 gives 2.54, rounded to 3. Radii are whole and at least 1, so 0.7
  // and 1.3 both use r = 1.
  const int r = std::max(1, int(std::lround((std::sqrt(1 + 4 * sigma * sigma) - 1) / 2)));
  Plane tmp(p.w, p.h);
  for (int pass = 0; pass < 3; ++pass) {
    forRows(p.h, [&](int y) { boxLine(p.row(y), tmp.row(y), p.w, 1, r, wrap); });
    rtl::parallelFor(0, p.w, 16, [&](int lo, int hi) {
      for (int x = lo; x < hi; ++x) boxLine(tmp.v.data() + x, p.v.data() + x, p.h, size_t(p.w), r, wrap);
    });
  }
}

namespace {

inline void apply(float& d, float value, float cov, Blend blend) {
  // Without this exit, Max at zero coverage would raise negative pixels to 0.
  if (cov <= 0) return;
  switch (blend) {
    case Blend::Max: d = std::max(d, value * cov); break;
    case Blend::Add: d += value * cov; break;
    case Blend::Over: d += (value - d) * cov; break;
    // Moves toward value by coverage before taking the minimum. Using value * cov would approach 0
    // at the soft rim and leave a dark outline.
    case Blend::Min: d = std::min(d, lerp(d, value, cov)); break;
  }
}

// Visits the pixels of a bounding box, wrapping or clipping, with the pixel centre in the shape's
// own (unwrapped) coordinates.
template <class F>
void visitBox(Plane& p, float x0, float y0, float x1, float y1, bool wrap, F&& f) {
  int ix0 = int(std::floor(x0)), iy0 = int(std::floor(y0));
  int ix1 = int(std::ceil(x1)), iy1 = int(std::ceil(y1));
  if (!wrap) {
    ix0 = std::max(ix0, 0);
    iy0 = std::max(iy0, 0);
    ix1 = std::min(ix1, p.w);
    iy1 = std::min(iy1, p.h);
  } else {
    // Limits the box to one tile, so no pixel is visited twice and Add cannot count it double.
    ix1 = std::min(ix1, ix0 + p.w);
    iy1 = std::min(iy1, iy0 + p.h);
  }
  for (int y = iy0; y < iy1; ++y) {
    float* r = p.row(wrap ? wrapIndex(y, p.h) : y);
    for (int x = ix0; x < ix1; ++x) f(r[wrap ? wrapIndex(x, p.w) : x], float(x) + 0.5f, float(y) + 0.5f);
  }
}

// Signed distance from (px, py) to a segment whose half-width varies linearly along it.
inline float segmentDistance(float px, float py, float x0, float y0, float x1, float y1, float hw0, float hw1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  // A zero-length segment uses t = 0 and becomes a disc around its first point.
  float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0f;
  t = clamp01(t);
  const float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey) - lerp(hw0, hw1, t);
}

}  // namespace

void drawSegment(Plane& p, float x0, float y0, float x1, float y1, float hw, float value, Blend blend, bool wrap) {
  const float m = hw + 1.0f;
  visitBox(p, std::min(x0, x1) - m, std::min(y0, y1) - m, std::max(x0, x1) + m, std::max(y0, y1) + m, wrap,
           [&](float& d, float px, float py) {
             // Coverage is 0.5 on the outline, 1 from half a pixel inside and 0 from half a pixel
             // outside, which the margin m takes in.
             apply(d, value, clamp01(0.5f - segmentDistance(px, py, x0, y0, x1, y1, hw, hw)), blend);
           });
}

void drawPolyline(Plane& p, const std::vector<float>& xy, const std::vector<float>& hws, float value, Blend blend,
                  bool wrap) {
  const size_t n = xy.size() / 2;
  if (n < 2) return;
  // Per segment so that long polylines do not visit their whole bounding box for every segment.
  for (size_t i = 0; i + 1 < n; ++i) {
    const float ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * i + 2], by = xy[2 * i + 3];
    const float sm = std::max(hws[i], hws[i + 1]) + 1.0f;
    visitBox(p, std::min(ax, bx) - sm, std::min(ay, by) - sm, std::max(ax, bx) + sm, std::max(ay, by) + sm, wrap,
             [&](float& d, float px, float py) {
               // Coverage of the union: this segment only draws where it is the nearest one.
               float best = 1e9f;
               size_t bestSeg = 0;
               // Only the adjoining segments are compared, hi being exclusive: with four points,
               // segment 1 checks 0 to 2. Ties go to the lower index, so a joint pixel is painted
               // once. A line crossing itself further along is painted again there.
               const size_t lo = i > 0 ? i - 1 : 0, hi = std::min(n - 1, i + 2);
               for (size_t s = lo; s < hi; ++s) {
                 const float sd = segmentDistance(px, py, xy[2 * s], xy[2 * s + 1], xy[2 * s + 2], xy[2 * s + 3],
                                                  hws[s], hws[s + 1]);
                 if (sd < best) {
                   best = sd;
                   bestSeg = s;
                 }
               }
               if (bestSeg == i) apply(d, value, clamp01(0.5f - best), blend);
             });
  }
}

void drawEllipse(Plane& p, float cx, float cy, float rx, float ry, float angle, float value, float soft, Blend blend,
                 bool wrap) {
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float ext = std::max(rx, ry) + soft + 1.0f;
  // Keeps the rim at least a pixel wide and stops smoothstep from dividing by zero when soft is 0.
  soft = std::max(soft, 1.0f);
  visitBox(p, cx - ext, cy - ext, cx + ext, cy + ext, wrap, [&](float& d, float px, float py) {
    const float dx = px - cx, dy = py - cy;
    const float u = (dx * cs + dy * sn) / rx, v = (-dx * sn + dy * cs) / ry;
    const float r = std::sqrt(u * u + v * v);
    // Distance to the rim in pixels, from the implicit function and its gradient.
    const float g = std::sqrt(u * u / (rx * rx) + v * v / (ry * ry));
    // Divides r - 1 by the gradient length g / r. For a circle of radius 10, a point 12 from the
    // centre has r = 1.2 and g = 0.12, giving 2 pixels. The centre has no gradient, so the smaller
    // radius stands in.
    const float dist = r > 1e-6f ? (r - 1) * r / std::max(g, 1e-6f) : -std::min(rx, ry);
    // The edges run from high to low, so coverage falls from 1 inside to 0 outside.
    apply(d, value, smoothstep(soft * 0.5f, -soft * 0.5f, dist), blend);
  });
}

Raster greyFrom(const Plane& p) {
  Raster r(p.w, p.h, 1);
  forRows(p.h, [&](int y) {
    const float* s = p.row(y);
    uint8_t* d = r.row(y);
    for (int x = 0; x < p.w; ++x) d[x] = to8(s[x]);
  });
  return r;
}

Raster alphaFrom(const Plane& cov, uint8_t cr, uint8_t cg, uint8_t cb) {
  Raster r(cov.w, cov.h, 4);
  forRows(cov.h, [&](int y) {
    const float* s = cov.row(y);
    uint8_t* d = r.row(y);
    for (int x = 0; x < cov.w; ++x) {
      // Colour is tested against the rounded alpha, so coverage of 0.001 becomes four zero bytes.
      // Other pixels keep the full colour, not scaled by alpha.
      const uint8_t a = to8(s[x] * 255.0f);
      d[4 * x + 0] = a ? cr : 0;
      d[4 * x + 1] = a ? cg : 0;
      d[4 * x + 2] = a ? cb : 0;
      d[4 * x + 3] = a;
    }
  });
  return r;
}

}  // namespace pv::gen
