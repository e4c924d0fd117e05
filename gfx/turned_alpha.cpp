// Turned, cubic-sampled alpha with the canvas's own geometry and arithmetic: the same float matrix,
// the same 16.16 inverse the resampler steps through, the same phase rounding and per-tap weight
// rounding, and the same exact-area edge coverage.
#include "gfx/turned_alpha.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include <smmintrin.h>
#include <tmmintrin.h>

#include "canvas_state.h"
#include "resample_kernel.h"

namespace gfx {

using namespace detail;

// The 16 tap weights of every pair of x and y phases, each the product of its column's and row's
// 16.16 weights rounded to 16.16, as the canvas's resampler forms them; stored less `bias` so that
// they fit 16 bits and two madd instructions weigh all 16 taps. The filter is symmetric: phase p
// weighs its taps as phase 255 - p does in reverse order, so only the first half of the phases is
// kept (a quarter of the table, which then stays in the cache) and the taps are turned round.
struct CubicTapTable {
  static constexpr int kHalf = kPhases / 2;
  std::vector<int16_t> w;  // [x phase][y phase][row][column], phases below kHalf
  int32_t bias = 0;
  bool fits = false;  // false for filters whose weights span more than 16 bits or are not symmetric
};

namespace {

const CubicTapTable& tapTable(const int32_t* weights) {
  // One sampling is used in practice; tables are built once and never freed.
  static std::mutex mu;
  static std::map<const int32_t*, CubicTapTable> tables;
  const std::lock_guard lock(mu);
  auto it = tables.find(weights);
  if (it != tables.end()) return it->second;
  CubicTapTable t;
  constexpr int kHalf = CubicTapTable::kHalf;
  auto tap = [&](int px, int py, int j, int k) {
    return int32_t((int64_t(weights[px * 4 + k]) * weights[py * 4 + j] + 0x8000) >> 16);
  };
  bool symmetric = true;
  for (int p = 0; p < kPhases; ++p)
    for (int k = 0; k < 4; ++k) symmetric = symmetric && weights[p * 4 + k] == weights[(kPhases - 1 - p) * 4 + 3 - k];
  std::vector<int32_t> f(size_t(kHalf) * kHalf * 16);
  int32_t lo = 0, hi = 0;
  for (int px = 0; px < kHalf; ++px)
    for (int py = 0; py < kHalf; ++py)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
          const int32_t v = tap(px, py, j, k);
          f[(size_t(px * kHalf + py) * 16) + size_t(j * 4 + k)] = v;
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
  t.bias = lo + (hi - lo) / 2;
  t.fits = symmetric && hi - lo <= 65535;
  t.w.resize(f.size());
  for (size_t n = 0; n < f.size(); ++n) t.w[n] = int16_t(std::clamp(f[n] - t.bias, -32768, 32767));
  return tables.emplace(weights, std::move(t)).first->second;
}

// The sum of 4 x 4 alphas (a row of four bytes each) times their tap weights; `turn` reverses the
// columns (1), the rows (2) or both, for phases of the second half.
inline int32_t weighTaps(const uint32_t rows[4], const int16_t* w, int32_t bias, int turn) {
  alignas(16) static constexpr int8_t kTurns[4][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                                       {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12},
                                                       {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3},
                                                       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  __m128i a = _mm_setr_epi32(int(rows[0]), int(rows[1]), int(rows[2]), int(rows[3]));
  a = _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(kTurns[turn])));
  const __m128i lo = _mm_cvtepu8_epi16(a), hi = _mm_cvtepu8_epi16(_mm_srli_si128(a, 8));
  __m128i acc = _mm_add_epi32(_mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
                              _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8))));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i total = _mm_sad_epu8(a, _mm_setzero_si128());
  const int alphaSum = _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
  return _mm_cvtsi128_si32(acc) + bias * alphaSum;
}

}  // namespace

PaddedAlpha::PaddedAlpha(const Image& img) : w_(img.width()), h_(img.height()) {
  if (w_ <= 0 || h_ <= 0) return;
  stride_ = w_ + 2 * kPad;
  a_.resize(size_t(stride_) * size_t(h_ + 2 * kPad));
  for (int y = -kPad; y < h_ + kPad; ++y) {
    const uint32_t* row = img.row(std::clamp(y, 0, h_ - 1));
    uint8_t* o = a_.data() + size_t(y + kPad) * size_t(stride_) + kPad;
    for (int x = -kPad; x < w_ + kPad; ++x) {
      const uint8_t a = uint8_t(alphaOf(row[std::clamp(x, 0, w_ - 1)]));
      o[x] = a;
      if (a && x >= 0 && x < w_ && y >= 0 && y < h_) {
        if (px1_ < px0_) px0_ = px1_ = x, py0_ = py1_ = y;
        px0_ = std::min(px0_, x), px1_ = std::max(px1_, x);
        py0_ = std::min(py0_, y), py1_ = std::max(py1_, y);
      }
    }
  }
}

bool TurnedAlpha::prepare(const PaddedAlpha& picture, float cx, float cy, float angle, float half, Sampling sampling,
                          IRect bounds, int rowFirst, int rowStep, int rowsFrom, int rowsTo, int colsTo) {
  pic_ = &picture;
  area_ = {};
  if (picture.w_ <= 0 || picture.h_ <= 0 || sampling.kind != Sampling::Cubic || !(half > 0)) return false;
  // The table is looked up (under two locks) only when the sampling changes: stamp painters prepare
  // a few million small draws a run with one sampling.
  if (!taps_ || sampling.b != tapsB_ || sampling.c != tapsC_) {
    taps_ = &tapTable(cubicPhaseTable(sampling.b, sampling.c).front().data());
    tapsB_ = sampling.b;
    tapsC_ = sampling.c;
  }
  if (!taps_->fits) return false;
  // The canvas's matrices, in the same float steps.
  const Matrix ctm = Matrix::rotateRad(angle).then(Matrix::translate(cx, cy));
  if (ctm.isAxisAligned() || !finiteMatrix(ctm)) return false;  // unturned draws take the box road
  const Rect dst{-half, -half, half, half};
  const Rect src = Rect::xywh(0, 0, float(picture.w_), float(picture.h_));
  const float kx = dst.width() / src.width(), ky = dst.height() / src.height();
  const Matrix mtx = Matrix{kx, 0, 0, ky, dst.l - src.l * kx, dst.t - src.t * ky}.then(ctm);
  if (!finiteMatrix(mtx)) return false;
  pixman_transform_t t;
  if (!pixmanInverse(mtx, &t)) return false;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) m_[r][c] = t.matrix[r][c];

  const Rect qb = mapBounds(ctm, dst);
  area_ = roundOut(qb, 1).intersect(bounds);
  if (area_.empty()) return false;
  const Point quad[4] = {ctm.map({dst.l, dst.t}), ctm.map({dst.r, dst.t}), ctm.map({dst.r, dst.b}),
                         ctm.map({dst.l, dst.b})};
  covStride_ = a8Stride(area_.w);
  cov_.resize(size_t(covStride_) * size_t(area_.h));
  spans_.assign(size_t(area_.h), {area_.x, area_.x});
  auto wanted = [&](int y) { return y >= rowsFrom && y < rowsTo && (rowStep <= 1 || (y - rowFirst) % rowStep == 0); };
  const IRect& a = area_;
  if (!(qb.l >= a.x && qb.t >= a.y && qb.r <= a.right() && qb.b <= a.bottom())) {
    // The canvas rasterises the edges of a draw cut by the surface's edge with cairo, over the part left.
    Path rect;
    rect.addRect(dst);
    rasterizePath(rect, ctm, nullptr, true, false, area_, cov_.data(), covStride_);
    for (int y = area_.y; y < area_.bottom(); ++y) {
      if (!wanted(y)) continue;
      const uint8_t* row = cov_.data() + size_t(y - area_.y) * size_t(covStride_) - area_.x;
      int x0 = area_.x, x1 = area_.right();
      while (x0 < x1 && !row[x0]) ++x0;
      while (x1 > x0 && !row[x1 - 1]) --x1;
      spans_[size_t(y - area_.y)] = {x0, x1};
    }
  } else {
    // Only the prepared rows' cells: the first at or below the area's top on the step's grid, then every step.
    const int step = std::max(rowStep, 1);
    const int first = rowStep <= 1 ? 0 : ((rowFirst - a.y) % step + step) % step;
    polygonCells(quad, 4, a, cells_, first, step);
    for (int y = area_.y; y < area_.bottom(); ++y) {
      if (!wanted(y)) continue;
      const auto [x0, x1] = coverageRow(cells_, a.w, (y - a.y - first) / step,
                                        cov_.data() + size_t(y - a.y) * size_t(covStride_),
                                        colsTo >= a.right() ? a.w : colsTo - a.x);
      if (x1 > x0) spans_[size_t(y - area_.y)] = {a.x + x0, a.x + x1};
    }
  }
  return true;
}

void TurnedAlpha::sampleRow(int y, int x0, int step, int n, uint8_t* out) const {
  const uint8_t* cov = cov_.data() + size_t(y - area_.y) * size_t(covStride_) - area_.x;
  const PaddedAlpha& p = *pic_;
  // The resampler's walk: the pixel centre mapped in 16.16 with its rounding, then whole steps.
  auto mapped = [&](int r) {
    const int64_t whole = int64_t(m_[r][0]) * x0 + int64_t(m_[r][1]) * y + m_[r][2];
    const int64_t frac = int64_t(m_[r][0]) * 0x8000 + int64_t(m_[r][1]) * 0x8000;
    return int32_t(whole + ((frac + 0x8000) >> 16));
  };
  int32_t u = mapped(0), v = mapped(1);
  const int32_t du = m_[0][0] * step, dv = m_[1][0] * step;
  constexpr int kShift = 16 - kPhaseBits;
  constexpr int32_t kHalfPhase = (1 << kShift) >> 1;
  constexpr int32_t kOffset = ((4 << 16) - 0x10000) >> 1;
  constexpr int kPad = PaddedAlpha::kPad;
  // Taps starting beyond these all read the repeated edge; clamping the first keeps them in the padding.
  const int fx0 = -kPad, fx1 = p.w_ + kPad - 4, fy0 = -kPad, fy1 = p.h_ + kPad - 4;
  for (int i = 0; i < n; ++i, u += du, v += dv) {
    const int x = x0 + i * step;
    const unsigned c = cov[x];
    if (c == 0) {
      out[i] = 0;
      continue;
    }
    const int32_t ur = ((u >> kShift) << kShift) + kHalfPhase, vr = ((v >> kShift) << kShift) + kHalfPhase;
    const int ix = (ur - 1 - kOffset) >> 16, iy = (vr - 1 - kOffset) >> 16;
    // Taps wholly outside the painted pixels read nothing.
    if (std::clamp(ix + 3, 0, p.w_ - 1) < p.px0_ || std::clamp(ix, 0, p.w_ - 1) > p.px1_ ||
        std::clamp(iy + 3, 0, p.h_ - 1) < p.py0_ || std::clamp(iy, 0, p.h_ - 1) > p.py1_) {
      out[i] = 0;
      continue;
    }
    constexpr int kHalf = CubicTapTable::kHalf;
    int px = (ur & 0xFFFF) >> kShift, py = (vr & 0xFFFF) >> kShift;
    const int turn = (px >= kHalf ? 1 : 0) | (py >= kHalf ? 2 : 0);
    if (px >= kHalf) px = kPhases - 1 - px;
    if (py >= kHalf) py = kPhases - 1 - py;
    const int16_t* w = taps_->w.data() + size_t(px * kHalf + py) * 16;
    const uint8_t* base = p.a_.data() + size_t(std::clamp(iy, fy0, fy1) + kPad) * size_t(p.stride_) +
                          size_t(std::clamp(ix, fx0, fx1) + kPad);
    uint32_t rows[4];
    for (int j = 0; j < 4; ++j) std::memcpy(&rows[j], base + size_t(j) * size_t(p.stride_), 4);
    // Sixteen clear taps (the stamp's gaps) weigh nothing.
    if ((rows[0] | rows[1] | rows[2] | rows[3]) == 0) {
      out[i] = 0;
      continue;
    }
    const int32_t sum = weighTaps(rows, w, taps_->bias, turn);
    const int a = std::clamp((sum + 0x8000) >> 16, 0, 255);
    out[i] = mulDiv255(unsigned(a), c);
  }
}

uint32_t TurnedAlpha::paintColor(Color color, float alpha) {
  uint32_t c = premultiply(color);
  const uint8_t a8 = alphaByte(alpha);
  if (alpha < 1)
    c = argb(mulDiv255(c >> 24, a8), mulDiv255((c >> 16) & 0xFF, a8), mulDiv255((c >> 8) & 0xFF, a8),
             mulDiv255(c & 0xFF, a8));
  return c;
}

}  // namespace gfx
