// Shared state and geometry of one space-filling run (mosaic squares, circles, triangles): a small
// deterministic generator, box sums, the tile emptiness test, shape membership, candidate evaluation
// and seed picking. The driver owns every array; the context only reads them, so the search workers
// can use it concurrently without locks while the driver changes nothing.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace effects::mosaic {

// Box sums are read from 32-bit tables that wrap around. A box sum taken modulo 2^32 is exact as long as
// the true sum stays below 2^32: a squared byte (at most 65025) over at most 66051 pixels. Shapes never
// exceed a half size of 60, so every box the effects query is at most 173 x 173 = 29929 pixels.
using SatEntry = uint32_t;
constexpr int kMaxExactSatBoxPixels = 66051;

struct PixelPoint {
  int32_t x = 0, y = 0;
};

struct ShapeCandidate {
  float x = 0, y = 0, half = 0, cosR = 1, sinR = 0;
  uint8_t r8 = 0, g8 = 0, b8 = 0;  // straight colour
  uint8_t a8 = 255;                // the picture's mean alpha under the shape
  float score = 0;
};

struct UniformCenter {
  int32_t x = 0, y = 0;
  float maxHalf = 0;
};

// An inclusive pixel box.
struct PixelBox {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  bool empty() const { return x2 < x1 || y2 < y1; }
  int64_t pixels() const { return empty() ? 0 : int64_t(x2 - x1 + 1) * (y2 - y1 + 1); }
};

// The box every shape of size 2 or less uses (all of its pixels count), clamped to w x h.
PixelBox smallShapeBox(float cx, float cy, float s, int w, int h);
// The disc box of radius r (also the coverage box of triangles), clamped.
PixelBox discBox(float cx, float cy, float r, int w, int h);

// The three shapes: size, placement, the box their evaluation scans and the pixel-centre test.
struct SquareShape {
  static constexpr double kInRadius = 1;  // of the circle inside the shape, in units of s
  float cx, cy, s, cosR, sinR;
  SquareShape(float centreX, float centreY, float half, float c, float sn)
      : cx(centreX), cy(centreY), s(half), cosR(c), sinR(sn) {}
  PixelBox box(int w, int h) const;
  bool inside(float px, float py) const;
  // The real interval of pixel-centre x inside the shape on the row through py (empty when lo > hi);
  // true when its ends are sharp (see rowSpan).
  bool span(float py, double& lo, double& hi) const;

private:
  // Per band of the row's interval (|dx*c + dy*sn| <= s, |dy*c - dx*sn| <= s): its half width and the
  // shift of its centre per unit of dy, so that a row takes no division; a band along the row has width
  // < 0 and its offset factor in shift. Worked out on the first span: most tried shapes never need one.
  void prepareBands() const;
  mutable double bandWidth_[2] = {}, bandShift_[2] = {};
  mutable bool sharp_ = true, bandsReady_ = false;
};

struct DiscShape {
  static constexpr double kInRadius = 1;
  float cx, cy, s;
  DiscShape(float centreX, float centreY, float r) : cx(centreX), cy(centreY), s(r) {}
  PixelBox box(int w, int h) const { return discBox(cx, cy, s, w, h); }
  bool inside(float px, float py) const;
  bool span(float py, double& lo, double& hi) const;
};

struct TriangleShape {
  static constexpr double kSin60 = 0.8660254;
  static constexpr double kInRadius = 0.5;
  float cx, cy, s, cosA, sinA;
  float vax, vay, vbx, vby, vcx, vcy;  // vertices: the unit triangle (1,0), (-0.5,+-kSin60) scaled, rotated, moved
  TriangleShape(float centreX, float centreY, float r, float c, float sn);
  PixelBox box(int w, int h) const;
  bool inside(float px, float py) const;
  bool span(float py, double& lo, double& hi) const;

private:
  // Per edge, where a row crosses it: x = r0 + r1 * py, a lower (+1) or upper (-1) end of the row's
  // interval, or (0) an edge along the row, inside while r0 + r1 * py >= 0. Worked out on the first
  // span: most tried triangles never need one.
  void prepareCrossings() const;
  mutable double r0_[3] = {}, r1_[3] = {};
  mutable int bound_[3] = {};
  mutable bool sharp_ = true;  // no edge is so near the row direction that its crossings are unsure
  mutable bool crossingsReady_ = false;
};

// The pixels of row y whose centres lie inside the shape, as xa..xb within x1..x2 (none when xa > xb).
// Shapes are convex, so these pixels form one run: its ends come from the shape's edges and are then
// settled by the exact pixel-centre test, so the run holds exactly the pixels `inside` accepts. When the
// span's ends are sharp, the test's rounding stays far below kSureMargin: a centre at least that far
// inside both ends is inside without the test.
template <class Shape>
void rowSpan(const Shape& shape, int y, int x1, int x2, int& xa, int& xb) {
  constexpr double kSureMargin = 1e-2;
  const float py = float(y) + 0.5f;
  double lo, hi;
  const bool sharp = shape.span(py, lo, hi);
  // Edges almost along the row give huge bounds: both ends are kept inside the row before they become ints.
  const double first = std::ceil(std::clamp(lo - 0.5 - 1e-3, double(x1) - 1, double(x2) + 1));
  const double last = std::floor(std::clamp(hi - 0.5 + 1e-3, double(x1) - 1, double(x2) + 1));
  xa = std::max(x1, int(first));
  xb = std::min(x2, int(last));
  const auto sure = [&](int x) {
    const double px = double(x) + 0.5;
    return sharp && px - lo >= kSureMargin && hi - px >= kSureMargin;
  };
  while (xa <= xb && !sure(xa) && !shape.inside(float(xa) + 0.5f, py)) ++xa;
  while (xb >= xa && !sure(xb) && !shape.inside(float(xb) + 0.5f, py)) --xb;
}

struct PlacementContext {
  int w = 0, h = 0;
  const uint32_t* const* srcRows = nullptr;  // BGRA rows of the colour source, premultiplied unless...
  // ...the rows hold straight colour with the picture's alpha (a picture with transparency): uniformity
  // is then judged on the colour as if the picture were opaque, and a shape's colour is weighted by
  // alpha (clear pixels add no colour) and comes with the mean alpha.
  bool straightAlpha = false;
  const float* edgeMap = nullptr;    // w*h edge strengths 0..1
  const uint8_t* covered = nullptr;  // w*h flags
  // Optional copy of covered as one bit per pixel, rows of coveredWords 64-bit words: small enough to
  // stay in cache, where the seed search reads it at random places many times per seed.
  const uint64_t* coveredBits = nullptr;
  int coveredWords = 0;
  const SatEntry *satR = nullptr, *satG = nullptr, *satB = nullptr;
  const SatEntry *satR2 = nullptr, *satG2 = nullptr, *satB2 = nullptr;
  int satStride = 0;  // w + 1 once the tables exist; 0 switches the box pre-test off
  // Entries between one table value and the next: the driver interleaves its six tables (6), so that
  // a box corner of all of them is one memory read instead of six.
  int satLanes = 1;
  // The driver marks covered pixels as edges stronger than any level: the edge read then also
  // answers for coverage, and covered need not be read (one memory access per pixel instead of two).
  bool coverageInEdgeMap = false;
  // Optional byte per pixel that settles most edge tests without reading edgeMap: ceil(edge * 254), or
  // kCoveredCode on covered pixels. A code can only say "certainly below" or "certainly above" a level;
  // the float is read in between, so results are those of the float map alone.
  const uint8_t* edgeCodes = nullptr;
  static constexpr uint8_t kCoveredCode = 255;
  static uint8_t edgeCodeOf(float edge) { return uint8_t(std::min(254.0, std::ceil(double(edge) * 254))); }
  const int32_t* tileCoveredCount = nullptr;
  int tilesX = 0;
  const PixelPoint* contourPoints = nullptr;
  int contourCount = 0;
  const int32_t* openTiles = nullptr;
  int openTileCount = 0;
  const UniformCenter* uniformCenters = nullptr;
  int uniformCount = 0;
  int uniformCursor = 0;

  // xorshift32; a state of 0 never changes, so callers seed with a non-zero value.
  static void rngStep(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
  }
  static float rngFloat(uint32_t& s) {
    rngStep(s);
    return float(double(s) / 4294967295.0);
  }
  static int32_t rngInt(uint32_t& s, int32_t bound) {
    if (bound <= 1) return 0;
    rngStep(s);
    return int32_t(s % uint32_t(bound));
  }

  // Sum over the inclusive box, exact for boxes of at most kMaxExactSatBoxPixels pixels.
  uint32_t satSum(const SatEntry* table, int x1, int y1, int x2, int y2) const {
    const size_t st = size_t(satStride), k = size_t(satLanes);
    return table[(size_t(y2 + 1) * st + size_t(x2 + 1)) * k] - table[(size_t(y1) * st + size_t(x2 + 1)) * k] -
           table[(size_t(y2 + 1) * st + size_t(x1)) * k] + table[(size_t(y1) * st + size_t(x1)) * k];
  }
  bool boxTilesAllEmpty(int xMin, int yMin, int xMax, int yMax) const;

  static bool pointInSquare(float px, float py, float cx, float cy, float half, float cosR, float sinR) {
    return SquareShape(cx, cy, half, cosR, sinR).inside(px, py);
  }
  static bool pointInCircle(float px, float py, float cx, float cy, float r) {
    return DiscShape(cx, cy, r).inside(px, py);
  }
  static bool pointInTriangle(float px, float py, float cx, float cy, float r, float cosA, float sinA) {
    return TriangleShape(cx, cy, r, cosA, sinA).inside(px, py);
  }

  // Rejects the candidate (false, outputs untouched except score 0) or gives its mean colour, score and
  // (when mA is given) mean alpha, 255 unless straightAlpha.
  template <class Shape>
  bool evaluate(const Shape& shape, float edgeRejectLevel, float colorTolSq, uint8_t& mR, uint8_t& mG, uint8_t& mB,
                float& score, uint8_t* mA = nullptr) const;
  bool evaluateSquare(float cx, float cy, float half, float cosR, float sinR, float edgeRejectLevel, float colorTolSq,
                      uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const;
  bool evaluateCircle(float cx, float cy, float r, float edgeRejectLevel, float colorTolSq, uint8_t& mR, uint8_t& mG,
                      uint8_t& mB, float& score) const;
  bool evaluateTriangle(float cx, float cy, float r, float cosA, float sinA, float edgeRejectLevel, float colorTolSq,
                        uint8_t& mR, uint8_t& mG, uint8_t& mB, float& score) const;

  // A centre for a shape of size `half`: near a contour point (with probability contourFrac), else in an
  // open tile, else anywhere; up to retries + 1 attempts for an uncovered pixel, the last one kept.
  void pickSeed(float half, float contourFrac, int retries, uint32_t& state, float& sx, float& sy) const;
};

}  // namespace effects::mosaic
