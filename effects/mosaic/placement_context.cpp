#include "effects/mosaic/placement_context.h"

#include <algorithm>

#include "gfx/types.h"

namespace effects::mosaic {

namespace {

constexpr double kTwoPi = 6.283185307179586;

uint8_t meanByte(float m) { return uint8_t(std::clamp(std::nearbyint(double(m)), 0.0, 255.0)); }

}  // namespace

PixelBox smallShapeBox(float cx, float cy, float s, int w, int h) {
  PixelBox b;
  b.x1 = std::max(0, int(std::ceil(double(cx) - s - 1)));
  b.x2 = std::min(w - 1, int(std::floor(double(cx) + s)));
  b.y1 = std::max(0, int(std::ceil(double(cy) - s - 1)));
  b.y2 = std::min(h - 1, int(std::floor(double(cy) + s)));
  return b;
}

PixelBox discBox(float cx, float cy, float r, int w, int h) {
  const int e = int(std::ceil(double(r)));
  return {std::max(0, int(std::floor(cx)) - e), std::max(0, int(std::floor(cy)) - e),
          std::min(w - 1, int(std::ceil(cx)) + e), std::min(h - 1, int(std::ceil(cy)) + e)};
}

PixelBox SquareShape::box(int w, int h) const {
  const int e = int(std::ceil(double(s) * (std::fabs(double(cosR)) + std::fabs(double(sinR)))));
  return {std::max(0, int(std::floor(cx)) - e), std::max(0, int(std::floor(cy)) - e),
          std::min(w - 1, int(std::ceil(cx)) + e), std::min(h - 1, int(std::ceil(cy)) + e)};
}

bool SquareShape::inside(float px, float py) const {
  const float dx = px - cx, dy = py - cy;
  const float u = float(double(dx) * cosR + double(dy) * sinR);
  const float v = float(double(dy) * cosR - double(dx) * sinR);
  return std::fabs(u) <= s && std::fabs(v) <= s;
}

void SquareShape::prepareBands() const {
  bandsReady_ = true;
  const double c = cosR, sn = sinR, half = s;
  // The exact test rounds u and v to float: divided by a slope under kSharpSlope, that rounding could
  // move an end by more than rowSpan's margin. A band exactly along the row (an unturned square) is
  // exact instead: its test is |dy| <= s, without rounding.
  constexpr double kSharpSlope = 1e-2;
  const double slope[2] = {c, -sn}, offset[2] = {sn, c};
  for (int i = 0; i < 2; ++i) {
    if (std::fabs(slope[i]) < kSharpSlope && !(slope[i] == 0 && std::fabs(offset[i]) == 1)) sharp_ = false;
    if (std::fabs(slope[i]) < 1e-9) {
      bandWidth_[i] = -1;
      bandShift_[i] = offset[i];
    } else {
      bandWidth_[i] = std::fabs(half / slope[i]);
      bandShift_[i] = offset[i] / slope[i];
    }
  }
}

// The ends carry rounding of order 1e-16 of the coordinates, far inside rowSpan's slack and margin.
bool SquareShape::span(float py, double& lo, double& hi) const {
  if (!bandsReady_) prepareBands();
  const double dy = double(py - cy);
  lo = -1e30;
  hi = 1e30;
  for (int i = 0; i < 2; ++i) {
    if (bandWidth_[i] < 0) {
      if (std::fabs(dy * bandShift_[i]) > double(s) + (sharp_ ? 0 : 1e-6)) lo = 1, hi = 0;
      continue;
    }
    const double centre = -dy * bandShift_[i];
    lo = std::max(lo, centre - bandWidth_[i]);
    hi = std::min(hi, centre + bandWidth_[i]);
  }
  lo += cx;
  hi += cx;
  return sharp_;
}

// Both ends come from the same float differences as the exact test: always sharp.
bool DiscShape::span(float py, double& lo, double& hi) const {
  const double dy = double(py - cy), rem = double(s) * s - dy * dy;
  if (rem < -1e-6) {
    lo = 1;
    hi = 0;
    return true;
  }
  const double dx = std::sqrt(std::max(0.0, rem));
  lo = cx - dx;
  hi = cx + dx;
  return true;
}

bool DiscShape::inside(float px, float py) const {
  const float dx = px - cx, dy = py - cy;
  return double(dx) * dx + double(dy) * dy <= double(s) * s;
}

TriangleShape::TriangleShape(float centreX, float centreY, float r, float c, float sn)
    : cx(centreX), cy(centreY), s(r), cosA(c), sinA(sn) {
  const double radius = r;
  vax = float(cx + radius * c);
  vay = float(cy + radius * sn);
  vbx = float(cx + radius * (-0.5 * c - kSin60 * sn));
  vby = float(cy + radius * (-0.5 * sn + kSin60 * c));
  vcx = float(cx + radius * (-0.5 * c + kSin60 * sn));
  vcy = float(cy + radius * (-0.5 * sn - kSin60 * c));
}

void TriangleShape::prepareCrossings() const {
  crossingsReady_ = true;
  // Inside means every edge function has the sign it has at the centre (or is 0); along a row each is
  // linear in px: o * ((px - x0)(y1 - y0) - (x1 - x0)(py - y0)) >= 0.
  const double e[3][4] = {{vax, vay, vbx, vby}, {vbx, vby, vcx, vcy}, {vcx, vcy, vax, vay}};
  const double d0 = (double(cx) - vax) * (double(vby) - vay) - (double(vbx) - vax) * (double(cy) - vay);
  const double o = d0 >= 0 ? 1 : -1;
  for (int i = 0; i < 3; ++i) {
    const double slope = o * (e[i][3] - e[i][1]);
    const double k = o * (-e[i][0] * (e[i][3] - e[i][1]) + (e[i][2] - e[i][0]) * e[i][1]);
    const double m = -o * (e[i][2] - e[i][0]);
    // An edge this near the row direction gives crossings too unsure to skip the exact test.
    if (std::fabs(slope) < 1e-2) sharp_ = false;
    if (std::fabs(slope) < 1e-12) {
      bound_[i] = 0;
      r0_[i] = k;
      r1_[i] = m;
    } else {
      bound_[i] = slope > 0 ? 1 : -1;
      r0_[i] = -k / slope;
      r1_[i] = -m / slope;
    }
  }
}

PixelBox TriangleShape::box(int w, int h) const {
  return {std::max(0, int(std::floor(std::min({vax, vbx, vcx})))),
          std::max(0, int(std::floor(std::min({vay, vby, vcy})))),
          std::min(w - 1, int(std::ceil(std::max({vax, vbx, vcx})))),
          std::min(h - 1, int(std::ceil(std::max({vay, vby, vcy}))))};
}

bool TriangleShape::inside(float px, float py) const {
  const double d1 = (double(px) - vax) * (double(vby) - vay) - (double(vbx) - vax) * (double(py) - vay);
  const double d2 = (double(px) - vbx) * (double(vcy) - vby) - (double(vcx) - vbx) * (double(py) - vby);
  const double d3 = (double(px) - vcx) * (double(vay) - vcy) - (double(vax) - vcx) * (double(py) - vcy);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
  const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool TriangleShape::span(float py, double& lo, double& hi) const {
  if (!crossingsReady_) prepareCrossings();
  lo = -1e30;
  hi = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double v = r0_[i] + r1_[i] * double(py);
    if (bound_[i] > 0) lo = std::max(lo, v);
    else if (bound_[i] < 0) hi = std::min(hi, v);
    else if (v < -1e-6) lo = 1, hi = 0;
  }
  return sharp_;
}

bool PlacementContext::boxTilesAllEmpty(int xMin, int yMin, int xMax, int yMax) const {
  for (int ty = yMin / 16; ty <= yMax / 16; ++ty)
    for (int tx = xMin / 16; tx <= xMax / 16; ++tx)
      if (tileCoveredCount[ty * tilesX + tx] > 0) return false;
  return true;
}

namespace {

template <bool kAlpha, class Shape>
bool evaluateShape(const PlacementContext& c, const Shape& shape, float edgeRejectLevel, float colorTolSq, uint8_t& mR,
                   uint8_t& mG, uint8_t& mB, uint8_t& mA, float& score) {
  score = 0;
  const int w = c.w, h = c.h;
  const float s = shape.s;
  const bool small = s <= 2;
  const PixelBox b = small ? smallShapeBox(shape.cx, shape.cy, s, w, h) : shape.box(w, h);
  if (b.empty()) return false;

  const bool readCovered = !c.coverageInEdgeMap && !c.boxTilesAllEmpty(b.x1, b.y1, b.x2, b.y2);
  const int step = s < 6 ? 1 : std::min(3, int(std::floor(s / 8)) + 1);
  int64_t sr = 0, sg = 0, sb = 0, sr2 = 0, sg2 = 0, sb2 = 0;
  int64_t sa = 0, sra = 0, sga = 0, sba = 0;  // alpha and alpha-weighted colour (kAlpha only)
  int64_t count = 0;
  // Codes at or below passMax are certainly not above the level, codes from rejectMin certainly are.
  const double scaled = double(edgeRejectLevel) * 254;
  const int passMax = int(std::clamp(std::floor(scaled), -1.0, 255.0));
  const int rejectMin = int(std::clamp(std::ceil(scaled) + 1, 0.0, 256.0));
  // The sampled pixels of each row, xa .. xb every step pixels.
  constexpr int kSpanRows = 256;
  int spanA[kSpanRows], spanB[kSpanRows];
  const int rows = (b.y2 - b.y1) / step + 1;
  const bool keepSpans = rows <= kSpanRows;
  const auto sampledRow = [&](int y, int& xa, int& xb) {
    xa = b.x1;
    xb = b.x2;
    if (!small) {
      rowSpan(shape, y, b.x1, b.x2, xa, xb);
      xa = b.x1 + (xa - b.x1 + step - 1) / step * step;  // back onto the sampling grid
    }
  };
  // A shape over a covered pixel is rejected whatever else it holds. The coverage bits stay in cache
  // where the picture's tables do not, so this is settled first (before the box pre-test, whose four
  // corners are as many cache misses): most failing tries fail on coverage.
  const bool spansKept = c.coveredBits && keepSpans && !c.boxTilesAllEmpty(b.x1, b.y1, b.x2, b.y2);
  // Whether a sampled pixel of row y from xa to xb (xa on the sampling grid) is covered.
  const auto sampledCovered = [&](int y, int xa, int xb) {
    const uint64_t* bits = c.coveredBits + size_t(y) * size_t(c.coveredWords);
    if (step == 1) {
      for (int x = xa; x <= xb;) {
        const int bit = x % 64, n = std::min(64 - bit, xb - x + 1);
        const uint64_t mask = (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
        if (bits[x / 64] & mask) return true;
        x += n;
      }
      return false;
    }
    for (int x = xa; x <= xb; x += step)
      if ((bits[x / 64] >> (x % 64)) & 1) return true;
    return false;
  };
  if (spansKept && !small) {
    // The sampled pixels in the square inside the shape's inner circle are sampled and inside whatever the
    // rounding of the exact test (the margin is far above it), so their coverage is read before any row's
    // ends are worked out: most covered tries are caught here, with one mask per row.
    const double inner = (double(s) * Shape::kInRadius * (1 - 1e-6) - 0.02) * 0.70710678;
    if (inner > 1) {
      const auto onGrid = [&](double lo, int origin) {
        const int v = int(std::ceil(lo));
        return v <= origin ? origin : origin + (v - origin + step - 1) / step * step;
      };
      const int ya = onGrid(double(shape.cy) - inner - 0.5, b.y1);
      const int yb = std::min(b.y2, int(std::floor(double(shape.cy) + inner - 0.5)));
      const int xa = onGrid(double(shape.cx) - inner - 0.5, b.x1);
      const int xb = std::min(b.x2, int(std::floor(double(shape.cx) + inner - 0.5)));
      for (int y = ya; y <= yb && xa <= xb; y += step)
        if (sampledCovered(y, xa, xb)) return false;
    }
  }
  int64_t sampled = 0;  // the pixels the colour scan reads when the spans are kept
  const auto keepSpan = [&](int i, int xa, int xb) {
    spanA[i] = xa;
    spanB[i] = xb;
    if (xa <= xb) sampled += (xb - xa) / step + 1;
  };
  if (spansKept) {
    for (int i = 0, y = b.y1; i < rows; ++i, y += step) {
      int xa, xb;
      sampledRow(y, xa, xb);
      keepSpan(i, xa, xb);
      if (sampledCovered(y, xa, xb)) return false;
    }
  }
  // A box that is far from uniform as a whole rarely holds a uniform shape: reject it in constant time.
  if (c.satStride > 0 && s >= 6 && b.pixels() >= 4) {
    const double n = double(b.pixels());
    const float r = float(c.satSum(c.satR, b.x1, b.y1, b.x2, b.y2) / n);
    const float g = float(c.satSum(c.satG, b.x1, b.y1, b.x2, b.y2) / n);
    const float bl = float(c.satSum(c.satB, b.x1, b.y1, b.x2, b.y2) / n);
    const double boxVariance = (c.satSum(c.satR2, b.x1, b.y1, b.x2, b.y2) / n - double(r) * r) +
                               (c.satSum(c.satG2, b.x1, b.y1, b.x2, b.y2) / n - double(g) * g) +
                               (c.satSum(c.satB2, b.x1, b.y1, b.x2, b.y2) / n - double(bl) * bl);
    if (boxVariance > 1.5 * double(colorTolSq)) return false;
  }
  // The scan rejects a shape as soon as the rows read so far are too varied: n times the variance of
  // all n pixels it reads is at least k times that of any k of them. n is the count of the kept spans,
  // or at most the box's sampled pixels. The slack is far above the rounding of the final test, so a
  // shape is rejected early only when that test would reject it.
  if (!spansKept) sampled = int64_t((b.x2 - b.x1) / step + 1) * rows;
  const double rejectAbove = (double(colorTolSq) * (1 + 1e-4) + 0.5) * double(sampled);
  const auto tooVaried = [&](int64_t k) {
    const double m = double(k);
    const double spread = (double(sr2) - double(sr) * double(sr) / m) + (double(sg2) - double(sg) * double(sg) / m) +
                          (double(sb2) - double(sb) * double(sb) / m);
    return spread > rejectAbove;
  };

  for (int i = 0, y = b.y1; y <= b.y2; ++i, y += step) {
    int xa, xb;
    if (spansKept) {
      xa = spanA[i];
      xb = spanB[i];
    } else {
      sampledRow(y, xa, xb);
    }
    const uint32_t* src = c.srcRows[y];
    const float* edge = c.edgeMap + size_t(y) * size_t(w);
    const uint8_t* cov = c.covered + size_t(y) * size_t(w);
    const uint8_t* code = c.edgeCodes ? c.edgeCodes + size_t(y) * size_t(w) : nullptr;
    for (int x = xa; x <= xb; x += step) {
      if (code) {
        const int q = code[x];
        if (q > passMax && (q >= rejectMin || edge[x] > edgeRejectLevel)) return false;
      } else if (edge[x] > edgeRejectLevel) {
        return false;
      }
      if (readCovered && cov[x]) return false;
      const uint32_t p = src[x];
      const int64_t r = gfx::redOf(p), g = gfx::greenOf(p), bl = gfx::blueOf(p);
      sr += r;
      sg += g;
      sb += bl;
      sr2 += r * r;
      sg2 += g * g;
      sb2 += bl * bl;
      if constexpr (kAlpha) {
        const int64_t a = gfx::alphaOf(p);
        sa += a;
        sra += r * a;
        sga += g * a;
        sba += bl * a;
      }
      ++count;
    }
    if (count >= 2 && y + step <= b.y2 && tooVaried(count)) return false;
  }
  if (count < 2) return false;
  const double n = double(count);
  const float r = float(double(sr) / n), g = float(double(sg) / n), bl = float(double(sb) / n);
  const float variance = float((double(sr2) / n - double(r) * r) + (double(sg2) / n - double(g) * g) +
                               (double(sb2) / n - double(bl) * bl));
  if (variance > colorTolSq) return false;
  if constexpr (kAlpha) {
    const double weight = double(std::max<int64_t>(sa, 1));
    mR = meanByte(float(double(sra) / weight));
    mG = meanByte(float(double(sga) / weight));
    mB = meanByte(float(double(sba) / weight));
    mA = meanByte(float(double(sa) / n));
  } else {
    mR = meanByte(r);
    mG = meanByte(g);
    mB = meanByte(bl);
    mA = 255;
  }
  score = float(double(s) * s * (1.0 - double(variance) / std::max(1.0, double(colorTolSq))));
  return true;
}

}  // namespace

template <class Shape>
bool PlacementContext::evaluate(const Shape& shape, float edgeRejectLevel, float colorTolSq, uint8_t& mR, uint8_t& mG,
                                uint8_t& mB, float& score, uint8_t* mA) const {
  uint8_t a = 255;
  const bool ok = straightAlpha ? evaluateShape<true>(*this, shape, edgeRejectLevel, colorTolSq, mR, mG, mB, a, score)
                                : evaluateShape<false>(*this, shape, edgeRejectLevel, colorTolSq, mR, mG, mB, a, score);
  if (ok && mA) *mA = a;
  return ok;
}

template bool PlacementContext::evaluate<SquareShape>(const SquareShape&, float, float, uint8_t&, uint8_t&, uint8_t&,
                                                      float&, uint8_t*) const;
template bool PlacementContext::evaluate<DiscShape>(const DiscShape&, float, float, uint8_t&, uint8_t&, uint8_t&,
                                                    float&, uint8_t*) const;
template bool PlacementContext::evaluate<TriangleShape>(const TriangleShape&, float, float, uint8_t&, uint8_t&,
                                                        uint8_t&, float&, uint8_t*) const;

bool PlacementContext::evaluateSquare(float cx, float cy, float half, float cosR, float sinR, float edgeRejectLevel,
                                      float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const {
  return evaluate(SquareShape(cx, cy, half, cosR, sinR), edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

bool PlacementContext::evaluateCircle(float cx, float cy, float r, float edgeRejectLevel, float colorTolSq, uint8_t& mR,
                                      uint8_t& mG, uint8_t& mB, float& score) const {
  return evaluate(DiscShape(cx, cy, r), edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

bool PlacementContext::evaluateTriangle(float cx, float cy, float r, float cosA, float sinA, float edgeRejectLevel,
                                        float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const {
  return evaluate(TriangleShape(cx, cy, r, cosA, sinA), edgeRejectLevel, colorTolSq, mR, mG, mB, score);
}

void PlacementContext::pickSeed(float half, float contourFrac, int retries, uint32_t& state, float& sx,
                                float& sy) const {
  float m = float(double(half) * 1.42);
  if (m > w / 2.0 - 1) m = float(std::max(1.0, w / 2.0 - 1));
  if (m > h / 2.0 - 1) m = float(std::max(1.0, h / 2.0 - 1));
  for (int attempt = 0; attempt <= retries; ++attempt) {
    bool nearContour = false;
    if (contourCount > 0) nearContour = contourFrac > rngFloat(state);
    if (nearContour) {
      const PixelPoint& p = contourPoints[rngInt(state, contourCount)];
      const float a = float(double(rngFloat(state)) * kTwoPi);
      sx = float(p.x + double(half) * std::cos(double(a)));
      sy = float(p.y + double(half) * std::sin(double(a)));
    } else if (openTileCount > 0) {
      const int t = openTiles[rngInt(state, openTileCount)];
      const int tx = t % tilesX, ty = t / tilesX;
      const int cw = std::min(w, (tx + 1) * 16) - tx * 16;
      const int ch = std::min(h, (ty + 1) * 16) - ty * 16;
      const int ox = rngInt(state, cw);
      const int oy = rngInt(state, ch);
      sx = float(tx * 16 + ox) + 0.5f;
      sy = float(ty * 16 + oy) + 0.5f;
    } else {
      sx = float(m + double(rngFloat(state)) * ((w - 1) - 2.0 * m));
      sy = float(m + double(rngFloat(state)) * ((h - 1) - 2.0 * m));
    }
    if (sx < m) sx = m;
    if (sx > float((w - 1) - double(m))) sx = float((w - 1) - double(m));
    if (sy < m) sy = m;
    if (sy > float((h - 1) - double(m))) sy = float((h - 1) - double(m));
    const int px = std::clamp(int(std::nearbyint(sx)), 0, w - 1);
    const int py = std::clamp(int(std::nearbyint(sy)), 0, h - 1);
    const bool taken = coveredBits ? (coveredBits[size_t(py) * size_t(coveredWords) + size_t(px / 64)] >> (px % 64)) & 1
                                   : covered[size_t(px) + size_t(py) * size_t(w)] != 0;
    if (!taken) return;
  }
}

}  // namespace effects::mosaic
