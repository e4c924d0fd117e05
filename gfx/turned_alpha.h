// The alpha a canvas lays when it draws a picture turned about a point, cubic-resampled, with
// anti-aliased edges and a SrcIn colour filter: the picture's colours do not count, only its alpha
// times the edge coverage. Stamp painters sample it directly, pixel by pixel, and only where they
// look, instead of drawing every trial stamp through the canvas; the values are the canvas's own.
#pragma once
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "gfx/image.h"

namespace gfx {

struct CubicTapTable;

// A picture's alpha channel with its edges repeated a few pixels outward (the cubic taps read
// beyond the picture as the canvas's clamped edges), and the box of its painted pixels.
class PaddedAlpha {
public:
  explicit PaddedAlpha(const Image& img);
  int width() const { return w_; }
  int height() const { return h_; }

private:
  friend class TurnedAlpha;
  static constexpr int kPad = 4;
  int w_ = 0, h_ = 0, stride_ = 0;
  std::vector<uint8_t> a_;
  int px0_ = 0, py0_ = 0, px1_ = -1, py1_ = -1;  // painted pixels (alpha above 0), picture coordinates
};

class TurnedAlpha {
public:
  // Sets up what `Canvas::translate(cx, cy); rotateRad(angle); drawImageRect(picture, its bounds,
  // {-half, -half, half, half}, cubic, anti-aliased paint)` covers on a surface of `bounds`, for the
  // device rows rowFirst + k * rowStep only (every row with a step of 1), and of those only the ones in
  // [rowsFrom, rowsTo) (the others keep an empty span; the draw's geometry still counts them), left
  // of column colsTo (beyond it the spans and coverage are left out). False
  // when such a draw takes another road (no turn at all) or draws nothing: the caller then draws
  // through the canvas.
  bool prepare(const PaddedAlpha& picture, float cx, float cy, float angle, float half, Sampling sampling, IRect bounds,
               int rowFirst = 0, int rowStep = 1, int rowsFrom = INT_MIN, int rowsTo = INT_MAX, int colsTo = INT_MAX);
  // The device pixels the draw may touch, inside the surface's bounds.
  const IRect& area() const { return area_; }
  // The device columns [first, second) of a prepared device row y (inside area()) where the mask can
  // be non-zero.
  std::pair<int, int> span(int y) const { return spans_[size_t(y - area_.y)]; }
  // The mask (picture alpha x edge coverage, 0..255) at device pixels x0, x0 + step, ... (n of them)
  // of a prepared device row y; all of them inside area(). Rows may be sampled from several threads.
  void sampleRow(int y, int x0, int step, int n, uint8_t* out) const;

  // The premultiplied pixel a SrcIn colour filter of straight `colour` paints at full mask with the
  // paint's `alpha`; a mask m gives each of its bytes times m / 255, rounded.
  static uint32_t paintColor(Color color, float alpha);

private:
  const PaddedAlpha* pic_ = nullptr;
  IRect area_;
  std::vector<float> cells_;  // the edges' shares of the cells of area_
  std::vector<uint8_t> cov_;  // edge coverage of the prepared rows of area_
  int covStride_ = 0;
  std::vector<std::pair<int, int>> spans_;      // per row of area_, device columns
  const struct CubicTapTable* taps_ = nullptr;  // the weights of the 16 taps per pair of phases
  float tapsB_ = 0, tapsC_ = 0;                 // the cubic's parameters taps_ was built for
  int32_t m_[2][3] = {};                        // device -> picture, 16.16, as the canvas's resampler holds it
};

}  // namespace gfx
