/*
 * Resizes pictures by one of two routes: cubic samplings go through a separable filter, along the
 * rows first and then down the columns, while the others are drawn through a Canvas onto a new
 * surface. Both filter passes take their weights from one table per (b, c) pair, built on first
 * use and shared between threads. The same table can also be laid out as pixman filter parameters.
 */
#include "resample.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <smmintrin.h>

#include "canvas.h"
#include "pixel.h"
#include "resample_kernel.h"
#include "rtl/parallel.h"

namespace gfx::detail {

// Even in x, and made of two cubic pieces that reach 0 at distance 2. It gives 1 - b/3 at 0 and
// b/6 at 1, so with b = 0 a sample right on a pixel centre takes that pixel alone.
double cubicKernel(double x, double b, double c) {
  x = std::abs(x);
  if (x < 1) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
  if (x < 2)
    return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
  return 0;
}

namespace {

std::vector<PhaseWeights> buildTable(double b, double c) {
  std::vector<PhaseWeights> t(kPhases);
  for (int i = 0; i < kPhases; ++i) {
    const double frac = (i + 0.5) / kPhases;
    // Leftmost pixel whose centre lies within 2 of the sample. Phase 127 (frac 0.498) gives -2 and
    // phase 128 (0.502) gives -1; tapsAt switches at the same phase, so the weights fit the pixels
    // it names.
    const int x1 = int(std::ceil(frac - 2.0 - 0.5));
    double raw[4], total = 0;
    for (int j = 0; j < 4; ++j) {
      raw[j] = std::floor(cubicKernel(x1 + j + 0.5 - frac, b, c) * 65536.0 + 0.5);
      total += raw[j];
    }
    // Normalise to exactly 1.0 with error diffusion; what is left goes to the first tap.
    const double scale = 65536.0 / total;
    // Each tap's rounding error is carried into the next. An exact sum matters because it keeps
    // flat areas at their own colour.
    double e = 0;
    int32_t sum = 0;
    for (int j = 0; j < 4; ++j) {
      const double v = raw[j] * scale + e;
      const auto q = int32_t(std::floor(v + 0.5));
      e = v - q;
      sum += q;
      t[size_t(i)][size_t(j)] = q;
    }
    t[size_t(i)][0] += 65536 - sum;
  }
  return t;
}

}  // namespace

const std::vector<PhaseWeights>& cubicPhaseTable(float b, float c) {
  // Two samplings are used in practice; tables are built once and never freed.
  static std::mutex mu;
  static std::map<std::pair<float, float>, std::vector<PhaseWeights>> tables;
  const std::lock_guard lock(mu);
  auto it = tables.find({b, c});
  // Built under the lock, so two threads asking for the same pair build it once. Map nodes stay
  // put when others are added, so the returned reference outlives the lock.
  if (it == tables.end()) it = tables.emplace(std::pair{b, c}, buildTable(b, c)).first;
  return it->second;
}

std::vector<int32_t> cubicFilterParams(float b, float c) {
  const auto& t = cubicPhaseTable(b, c);
  std::vector<int32_t> p;
  p.reserve(4 + 2 * 4 * kPhases);
  p.push_back(4 << 16);
  p.push_back(4 << 16);
  p.push_back(kPhaseBits << 16);
  p.push_back(kPhaseBits << 16);
  for (int axis = 0; axis < 2; ++axis)
    for (const auto& w : t) p.insert(p.end(), w.begin(), w.end());
  return p;
}

void resampleCubic(const Image& src, double sx, double ox, double sy, double oy, int areaX, int areaY, int areaW,
                   int areaH, uint32_t* out, size_t outStride, float b, float c) {
  if (areaW <= 0 || areaH <= 0) return;
  const auto& table = cubicPhaseTable(b, c);
  const int sw = src.width(), sh = src.height();
  // Per output column: clamped tap columns and float weights, computed once.
  std::vector<int> colIdx(size_t(areaW) * 4);
  std::vector<float> colW(size_t(areaW) * 4);
  for (int x = 0; x < areaW; ++x) {
    // Halving a picture (sx = 2, ox = 0) puts output column 0 at u = 1.0, with taps at columns -1
    // to 2; the clamp then reads column 0 for -1.
    const Taps t = tapsAt(ox + (areaX + x + 0.5) * sx, table);
    for (int j = 0; j < 4; ++j) {
      colIdx[size_t(x) * 4 + j] = std::clamp(t.first + j, 0, sw - 1);
      colW[size_t(x) * 4 + j] = float(t.w[j]) * (1.0f / 65536.0f);
    }
  }
  std::vector<int> rowFirst(static_cast<size_t>(areaH));
  std::vector<float> rowW(size_t(areaH) * 4);
  for (int y = 0; y < areaH; ++y) {
    const Taps t = tapsAt(oy + (areaY + y + 0.5) * sy, table);
    // Kept unclamped: each tap is clamped on its own later, and clamping the first one here would
    // shift the other three near an edge.
    rowFirst[size_t(y)] = t.first;
    for (int j = 0; j < 4; ++j) rowW[size_t(y) * 4 + j] = float(t.w[j]) * (1.0f / 65536.0f);
  }

  rtl::parallelFor(0, areaH, 16, [&](int lo, int hi) {
    // Source rows this band needs (monotonic in y for positive scales).
    int r0 = sh, r1 = -1;
    for (int y = lo; y < hi; ++y) {
      r0 = std::min(r0, std::clamp(rowFirst[size_t(y)], 0, sh - 1));
      r1 = std::max(r1, std::clamp(rowFirst[size_t(y)] + 3, 0, sh - 1));
    }
    // At scale 1 with no offset, output rows 16 to 31 need source rows 15 to 33, so 19 rows are
    // filtered into this band's own buffer.
    const int nRows = r1 - r0 + 1;
    std::vector<float> hbuf(size_t(nRows) * size_t(areaW) * 4);
    // Horizontal pass over every needed source row; one SSE lane per channel (b, g, r, a).
    for (int r = 0; r < nRows; ++r) {
      const uint32_t* s = src.row(r0 + r);
      float* h = hbuf.data() + size_t(r) * size_t(areaW) * 4;
      for (int x = 0; x < areaW; ++x) {
        const int* ci = &colIdx[size_t(x) * 4];
        const float* w = &colW[size_t(x) * 4];
        __m128 acc = _mm_setzero_ps();
        for (int j = 0; j < 4; ++j) {
          const __m128 p = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(s[ci[j]]))));
          acc = _mm_add_ps(acc, _mm_mul_ps(p, _mm_set1_ps(w[j])));
        }
        _mm_storeu_ps(h + size_t(x) * 4, acc);
      }
    }
    // Vertical pass, rounding and clamping colour to alpha once at the end.
    for (int y = lo; y < hi; ++y) {
      const float* w = &rowW[size_t(y) * 4];
      const float* rows[4];
      for (int j = 0; j < 4; ++j)
        rows[j] = hbuf.data() + size_t(std::clamp(rowFirst[size_t(y)] + j, 0, sh - 1) - r0) * size_t(areaW) * 4;
      const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]), w2 = _mm_set1_ps(w[2]), w3 = _mm_set1_ps(w[3]);
      uint32_t* d = out + size_t(y) * outStride;
      for (int x = 0; x < areaW; ++x) {
        const size_t o = size_t(x) * 4;
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(rows[0] + o)), _mm_mul_ps(w1, _mm_loadu_ps(rows[1] + o))),
            _mm_add_ps(_mm_mul_ps(w2, _mm_loadu_ps(rows[2] + o)), _mm_mul_ps(w3, _mm_loadu_ps(rows[3] + o))));
        const __m128i i32 = _mm_cvtps_epi32(v);
        // The two packs saturate each channel to 0..255, so an overshoot of 260 becomes 255 and -3
        // becomes 0. Colour can still end above alpha, hence the final clamp.
        const __m128i i16 = _mm_packs_epi32(i32, i32);
        d[x] = clampToAlpha(uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16))));
      }
    }
  });
}

}  // namespace gfx::detail

namespace gfx {

ImageRef resize(const Image& src, int w, int h, Sampling s) {
  if (!sizeAllowed(w, h) || src.width() <= 0 || src.height() <= 0) return nullptr;
  // The cubic route writes every pixel, so zeroing is skipped for it.
  auto buf = PixelBuffer::allocate(w, h, s.kind != Sampling::Cubic);
  if (!buf) return nullptr;
  if (s.kind == Sampling::Cubic) {
    detail::resampleCubic(src, double(src.width()) / w, 0, double(src.height()) / h, 0, 0, 0, w, h, buf->data(),
                          buf->stridePixels(), s.b, s.c);
    return Image::adopt(std::move(*buf));
  }
  Surface surf(std::move(*buf));
  {
    Canvas cv(surf);
    Paint p;
    p.blend = Blend::Src;
    // A shared_ptr with no owner: it never deletes src, which must stay alive while the canvas
    // uses it.
    cv.drawImageRect(std::shared_ptr<const Image>(std::shared_ptr<const Image>{}, &src),
                     Rect::xywh(0, 0, float(src.width()), float(src.height())), Rect::xywh(0, 0, float(w), float(h)), s,
                     &p);
  }
  return surf.snapshot();
}

}  // namespace gfx
