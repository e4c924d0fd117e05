#include "similarity_smooth.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include "rtl/cpu_features.h"
#include "rtl/parallel.h"
#include "similarity_smooth_rows.h"

namespace engine {
namespace {

using smooth_detail::Block16Fn;
using smooth_detail::PassSetup;

inline uint32_t pack(uint32_t a, int r, int g, int b) { return gfx::argb(a, uint32_t(r), uint32_t(g), uint32_t(b)); }

// Float copies of the input rows that a row's window needs, so each input pixel is widened once
// per run of rows instead of once per tap. Rows must be reached in increasing order.
class FloatRows {
public:
  static constexpr int kMaxWindow = 63;  // wider windows would make the copies too large

  FloatRows(const PassSetup& s, int firstRow)
      : s_(s),
        slots_(std::min(s.kerSize, s.h)),
        data_(size_t(slots_) * 3 * size_t(s.w)),
        next_(std::max(0, firstRow - s.radius)) {}

  // Makes every row the window of row y needs available.
  void reach(int y) {
    for (const int last = std::min(s_.h - 1, y + s_.radius); next_ <= last; ++next_) widen(next_);
  }
  // Channel c (0 blue, 1 green, 2 red) of input row y.
  const float* row(int y, int c) const { return data_.data() + offset(y, c); }

private:
  size_t offset(int y, int c) const { return (size_t(y % slots_) * 3 + size_t(c)) * size_t(s_.w); }
  float* slot(int y, int c) { return data_.data() + offset(y, c); }
  void widen(int y) {
    const uint32_t* src = s_.in + size_t(y) * size_t(s_.w);
    float* b = slot(y, 0);
    float* g = slot(y, 1);
    float* r = slot(y, 2);
    for (int x = 0; x < s_.w; ++x) {
      const uint32_t p = src[x];
      b[x] = float(gfx::blueOf(p));
      g[x] = float(gfx::greenOf(p));
      r[x] = float(gfx::redOf(p));
    }
  }

  const PassSetup& s_;
  int slots_;
  std::vector<float> data_;
  int next_;
};

// Only reached when the weights are undefined (a sigma of 0 makes them NaN): the plain 3x3 mean of
// the visible neighbours, truncated, so such a call still gives a sensible picture.
uint32_t boxFallback(const PassSetup& s, int x, int y, uint32_t g) {
  const int r = std::min(s.radius, 1);
  const int dyLo = std::max(-r, -y), dyHi = std::min(r, s.h - 1 - y);
  const int dxLo = std::max(-r, -x), dxHi = std::min(r, s.w - 1 - x);
  int sb = 0, sg = 0, sr = 0, n = 0;
  for (int dy = dyLo; dy <= dyHi; ++dy) {
    const uint32_t* row = s.in + size_t(y + dy) * size_t(s.w);
    for (int dx = dxLo; dx <= dxHi; ++dx) {
      const uint32_t e = row[x + dx];
      if (gfx::alphaOf(e) == 0) continue;
      sb += gfx::blueOf(e);
      sg += gfx::greenOf(e);
      sr += gfx::redOf(e);
      ++n;
    }
  }
  if (n == 0) return g;
  const int a = gfx::alphaOf(g);
  return pack(uint32_t(a), std::min(sr / n, a), std::min(sg / n, a), std::min(sb / n, a));
}

// Turns the single-precision sums of one pixel into its colour. The weighted mean of neighbours
// with higher alpha can exceed the centre's alpha, so each channel is held at alpha.
inline uint32_t finishPixel(const PassSetup& s, int x, int y, uint32_t g, float sb, float sg, float sr, float sw) {
  if (double(sw) > 0.001) {
    const float r = 1.0f / sw;
    const int a = gfx::alphaOf(g);
    const auto ch = [a](float v) { return std::clamp(int(std::nearbyint(v)), 0, a); };
    return pack(uint32_t(a), ch(sr * r), ch(sg * r), ch(sb * r));
  }
  return boxFallback(s, x, y, g);
}

// One pixel with the window clipped to the picture; used at the borders and where vectors don't fit.
template <bool kRange>
uint32_t smoothPixel(const PassSetup& s, int x, int y, int dyLo, int dyHi) {
  const uint32_t g = s.in[size_t(y) * size_t(s.w) + size_t(x)];
  if (gfx::alphaOf(g) == 0) return g;
  const uint32_t o = s.guideRows[y][x];
  const int oR = gfx::redOf(o), oG = gfx::greenOf(o), oB = gfx::blueOf(o);
  const int half = s.radius;
  const int dxLo = std::max(-half, -x), dxHi = std::min(half, s.w - 1 - x);
  float sb = 0, sg = 0, sr = 0, sw = 0;
  for (int dy = dyLo; dy <= dyHi; ++dy) {
    const uint32_t* grow = s.guideRows[y + dy] + x;
    const uint32_t* irow = s.in + size_t(y + dy) * size_t(s.w) + size_t(x);
    const float* ker = s.spatial + size_t(dy + half) * size_t(s.kerSize) + size_t(half);
    for (int dx = dxLo; dx <= dxHi; ++dx) {
      const uint32_t a = grow[dx];
      const int dR = oR - gfx::redOf(a), dG = oG - gfx::greenOf(a), dB = oB - gfx::blueOf(a);
      const uint32_t e = irow[dx];
      if (dR * dR + dG * dG + dB * dB > s.thr2 || gfx::alphaOf(e) == 0) continue;
      float wt = ker[dx];
      if constexpr (kRange) wt *= s.rangeLut[std::max({std::abs(dR), std::abs(dG), std::abs(dB)})];
      sb += wt * float(gfx::blueOf(e));
      sg += wt * float(gfx::greenOf(e));
      sr += wt * float(gfx::redOf(e));
      sw += wt;
    }
  }
  return finishPixel(s, x, y, g, sb, sg, sr, sw);
}

#if defined(__SSE4_1__)
// Four neighbouring pixels at once, each lane summing its own taps in the same order
// as smoothPixel, so both paths give bit-identical results. Needs the full window inside the row.
// kHoles: the picture has transparent pixels, which must be kept out of the sums.
// kNarrow: the threshold is below 127, so channel differences can be capped at 127 and squared
// in 16 bits: a capped channel alone still fails the test, so the outcome is exact.
// kFloat: the input's channels come from widened rows (fRows, three per window row).
template <bool kRange, bool kHoles, bool kNarrow, bool kFloat>
void smoothQuad(const PassSetup& s, int x, int y, int dyLo, int dyHi, const float* const* fRows, uint32_t* outRow) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  const __m128i thr = _mm_set1_epi32(s.thr2);
  // Byte shuffles that widen one channel of each pixel to a 32-bit lane.
  const __m128i pickB = _mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  const __m128i pickG = _mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m128i pickR = _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  const int half = s.radius;

  const __m128i o = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.guideRows[y] + x)), rgbMask);
  const __m128i oLo = _mm_unpacklo_epi8(o, zero), oHi = _mm_unpackhi_epi8(o, zero);
  __m128 accB = _mm_setzero_ps(), accG = _mm_setzero_ps(), accR = _mm_setzero_ps(), accW = _mm_setzero_ps();

  for (int dy = dyLo; dy <= dyHi; ++dy) {
    const uint32_t* grow = s.guideRows[y + dy] + x - half;
    const uint32_t* irow = s.in + size_t(y + dy) * size_t(s.w) + size_t(x - half);
    const float* ker = s.spatial + size_t(dy + half) * size_t(s.kerSize);
    const float* fb = nullptr;
    const float* fg = nullptr;
    const float* fr = nullptr;
    if constexpr (kFloat) {
      fb = fRows[3 * (dy + half)] + x - half;
      fg = fRows[3 * (dy + half) + 1] + x - half;
      fr = fRows[3 * (dy + half) + 2] + x - half;
    }
    for (int k = 0; k < s.kerSize; ++k) {
      const __m128 kw = _mm_set1_ps(ker[k]);
      const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grow + k)), rgbMask);
      // Absolute channel differences (alpha is masked to 0 in both).
      const __m128i ad = _mm_sub_epi8(_mm_max_epu8(a, o), _mm_min_epu8(a, o));
      __m128i d2;
      if constexpr (kNarrow) {
        const __m128i c = _mm_min_epu8(ad, _mm_set1_epi8(127));
        d2 = _mm_madd_epi16(_mm_maddubs_epi16(c, c), _mm_set1_epi16(1));
      } else {
        const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), oLo);
        const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), oHi);
        d2 = _mm_hadd_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi));
      }
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(irow + k));
      __m128i skip = _mm_cmpgt_epi32(d2, thr);
      if constexpr (kHoles) skip = _mm_or_si128(skip, _mm_cmpeq_epi32(_mm_and_si128(e, alphaMask), zero));
      __m128 wt = kw;
      if constexpr (kRange) {
        // Largest absolute channel difference per pixel.
        __m128i m = _mm_max_epu8(ad, _mm_srli_epi32(ad, 8));
        m = _mm_and_si128(_mm_max_epu8(m, _mm_srli_epi32(ad, 16)), _mm_set1_epi32(255));
        const float* lut = s.rangeLut;
        wt = _mm_mul_ps(wt, _mm_setr_ps(lut[_mm_cvtsi128_si32(m)], lut[_mm_extract_epi32(m, 1)],
                                        lut[_mm_extract_epi32(m, 2)], lut[_mm_extract_epi32(m, 3)]));
      }
      // A skipped tap adds +0, which leaves a non-negative sum exactly as it was.
      wt = _mm_andnot_ps(_mm_castsi128_ps(skip), wt);
      accW = _mm_add_ps(accW, wt);
      if constexpr (kFloat) {
        accB = _mm_add_ps(accB, _mm_mul_ps(wt, _mm_loadu_ps(fb + k)));
        accG = _mm_add_ps(accG, _mm_mul_ps(wt, _mm_loadu_ps(fg + k)));
        accR = _mm_add_ps(accR, _mm_mul_ps(wt, _mm_loadu_ps(fr + k)));
      } else {
        accB = _mm_add_ps(accB, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_shuffle_epi8(e, pickB))));
        accG = _mm_add_ps(accG, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_shuffle_epi8(e, pickG))));
        accR = _mm_add_ps(accR, _mm_mul_ps(wt, _mm_cvtepi32_ps(_mm_shuffle_epi8(e, pickR))));
      }
    }
  }

  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.in + size_t(y) * size_t(s.w) + size_t(x)));
  const __m128i alpha = _mm_srli_epi32(g, 24);
  // sw > 0.001 in double is sw >= 0.001f in single: no float lies between the two.
  const __m128 ok = _mm_cmpge_ps(accW, _mm_set1_ps(0.001f));
  const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), accW);
  const __m128i cb = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(accB, r)), alpha);
  const __m128i cg = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(accG, r)), alpha);
  const __m128i cr = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(accR, r)), alpha);
  const __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(cr, 16)),
                                  _mm_or_si128(_mm_slli_epi32(cg, 8), cb));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + x), px);

  // Rare lanes: transparent centres stay as they are, undefined weights take the box mean.
  int lanes = (~_mm_movemask_ps(ok) & 0xF) | _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alpha, zero)));
  while (lanes) {
    const int i = __builtin_ctz(unsigned(lanes));
    lanes &= lanes - 1;
    const uint32_t gi = s.in[size_t(y) * size_t(s.w) + size_t(x + i)];
    outRow[x + i] = gfx::alphaOf(gi) == 0 ? gi : boxFallback(s, x + i, y, gi);
  }
}
#endif

template <bool kRange, bool kHoles, bool kNarrow, bool kFloat>
void smoothRow(const PassSetup& s, int y, const FloatRows* floats, Block16Fn block16) {
  const int half = s.radius;
  const int dyLo = std::max(-half, -y), dyHi = std::min(half, s.h - 1 - y);
  uint32_t* outRow = s.out + size_t(y) * size_t(s.w);
  int x = 0;
#if defined(__SSE4_1__)
  const float* fRows[3 * FloatRows::kMaxWindow] = {};
  if constexpr (kFloat)
    for (int dy = dyLo; dy <= dyHi; ++dy)
      for (int c = 0; c < 3; ++c) fRows[3 * (dy + half) + c] = floats->row(y + dy, c);
  // Border columns take the clipped scalar path; the rest go four at a time.
  const int end = s.w - half;  // pixels before this keep the whole window inside the row
  for (; x < std::min(half, s.w); ++x) outRow[x] = smoothPixel<kRange>(s, x, y, dyLo, dyHi);
  if (block16)
    for (; x + 16 <= end; x += 16) {
      // Rare lanes: transparent centres stay as they are, undefined weights take the box mean.
      for (unsigned lanes = block16(s, x, y, dyLo, dyHi, fRows, outRow); lanes != 0; lanes &= lanes - 1) {
        const int i = x + __builtin_ctz(lanes);
        const uint32_t gi = s.in[size_t(y) * size_t(s.w) + size_t(i)];
        outRow[i] = gfx::alphaOf(gi) == 0 ? gi : boxFallback(s, i, y, gi);
      }
    }
  for (; x + 4 <= end; x += 4) smoothQuad<kRange, kHoles, kNarrow, kFloat>(s, x, y, dyLo, dyHi, fRows, outRow);
#else
  (void)floats;
  (void)block16;
#endif
  for (; x < s.w; ++x) outRow[x] = smoothPixel<kRange>(s, x, y, dyLo, dyHi);
}

using RowFn = void (*)(const PassSetup&, int, const FloatRows*, Block16Fn);

template <int flags>
constexpr RowFn rowKernel() {
  return smoothRow<(flags & 8) != 0, (flags & 4) != 0, (flags & 2) != 0, (flags & 1) != 0>;
}

// The row kernel specialised for this call's options.
RowFn pickRow(bool range, bool holes, bool narrow, bool widened) {
  static constexpr RowFn kKernels[16] = {rowKernel<0>(),  rowKernel<1>(),  rowKernel<2>(),  rowKernel<3>(),
                                         rowKernel<4>(),  rowKernel<5>(),  rowKernel<6>(),  rowKernel<7>(),
                                         rowKernel<8>(),  rowKernel<9>(),  rowKernel<10>(), rowKernel<11>(),
                                         rowKernel<12>(), rowKernel<13>(), rowKernel<14>(), rowKernel<15>()};
  return kKernels[(range ? 8 : 0) + (holes ? 4 : 0) + (narrow ? 2 : 0) + (widened ? 1 : 0)];
}

}  // namespace

void similaritySmoothSurface(gfx::Surface* surface, const SimilaritySmoothing& how,
                             const std::function<void(float)>& progress, const gfx::Image* guide) {
  const int radius = how.radius, threshold = how.threshold, passes = how.passes, maxThreads = how.maxThreads;
  const bool useRangeWeights = how.rangeWeights;
  const float spatialSigma = how.spatialSigma, rangeSigma = how.rangeSigma;
  if (!surface || !surface->data() || passes < 1) return;
  const int w = surface->width(), h = surface->height();
  if (w < 1 || h < 1) return;
  const size_t count = size_t(w) * size_t(h);

  // A and B: the two tightly packed buffers the passes alternate between.
  auto bufA = std::make_unique_for_overwrite<uint32_t[]>(count);
  auto bufB = std::make_unique_for_overwrite<uint32_t[]>(count);
  // Alpha never changes, so whether transparent pixels exist is known for every pass; most
  // pictures have none and skip that test per tap. The copies in and out go row-parallel: on large
  // pictures they would otherwise take a good part of a short smoothing.
  std::atomic<bool> anyHole{false};
  rtl::parallelFor(0, h, 64, [&](int y0, int y1) {
    bool found = false;
    for (int y = y0; y < y1; ++y) {
      uint32_t* to = bufA.get() + size_t(y) * size_t(w);
      std::copy_n(surface->row(y), w, to);
      found = found || std::any_of(to, to + w, [](uint32_t p) { return gfx::alphaOf(p) == 0; });
    }
    if (found) anyHole.store(true, std::memory_order_relaxed);
  });
  const bool holes = anyHole.load();

  // A negative radius leaves an empty window, which keeps every pixel; offsets beyond the picture
  // never occur, so the kernel table need not be wider than the picture.
  const int half = std::clamp(radius, -1, std::max(w, h) - 1);
  const int side = 2 * half + 1;
  double sigma = spatialSigma;
  if (radius / 2.5 > spatialSigma) sigma = std::max(0.5, radius / 2.5);
  std::vector<float> spatial(size_t(std::max(side, 0)) * size_t(std::max(side, 0)));
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx)
      spatial[size_t(dy + half) * size_t(side) + size_t(dx + half)] = float(
          std::exp(-0.5 * double(dx * dx + dy * dy) / (sigma * sigma)));

  // The guide rows stay fixed unless each pass guides itself. A guide of the wrong size is replaced
  // by the picture at the call: the surface itself keeps that until the final copy-back.
  const bool selfGuided = guide == nullptr;
  std::vector<const uint32_t*> guideRows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    guideRows[size_t(y)] = (guide && guide->width() == w && guide->height() == h) ? guide->row(y) : surface->row(y);

  std::vector<float> rangeLut(256, 1.0f);
  const int64_t t2 = int64_t(threshold) * int64_t(threshold);
  const int thr2 = int(std::min<int64_t>(t2, INT_MAX));
  const int chunks = maxThreads > 0 ? std::min(maxThreads, h) : 0;
  const bool widened = side <= FloatRows::kMaxWindow;
  const RowFn rowFn = pickRow(useRangeWeights, holes, t2 < 127 * 127, widened);
  const Block16Fn block16 = rtl::cpuHasAvx512() ? smooth_detail::block16For(useRangeWeights, holes, widened) : nullptr;

  // With a progress to tell, each pass goes in bands of rows, and the share done is told after each:
  // a wide window over a large picture takes seconds per pass, and the caller cancels in its progress.
  const int bands = progress ? std::clamp(h / 64, 1, 8) : 1;
  if (progress) progress(0);
  for (int n = 1; n <= passes; ++n) {
    if (useRangeWeights) {
      const double rs = double(rangeSigma) * (1.0 + 0.2 * (n - 1));
      for (int i = 0; i < 256; ++i) rangeLut[size_t(i)] = float(std::exp(-double(i * i) / (2.0 * rs * rs)));
    }
    const uint32_t* in = (n % 2 == 1) ? bufA.get() : bufB.get();
    uint32_t* out = (n % 2 == 1) ? bufB.get() : bufA.get();
    if (selfGuided)
      for (int y = 0; y < h; ++y) guideRows[size_t(y)] = in + size_t(y) * size_t(w);

    PassSetup s;
    s.w = w;
    s.h = h;
    s.radius = half;
    s.kerSize = side;
    s.spatial = spatial.data();
    s.rangeLut = rangeLut.data();
    s.thr2 = thr2;
    s.in = in;
    s.out = out;
    s.guideRows = guideRows.data();

    const auto rows = [&s, rowFn, block16, widened](int y0, int y1) {
      if (s.radius < 0) {
        std::copy_n(s.in + size_t(y0) * size_t(s.w), size_t(y1 - y0) * size_t(s.w), s.out + size_t(y0) * size_t(s.w));
        return;
      }
      if (!widened) {
        for (int y = y0; y < y1; ++y) rowFn(s, y, nullptr, block16);
        return;
      }
      FloatRows floats(s, y0);
      for (int y = y0; y < y1; ++y) {
        floats.reach(y);
        rowFn(s, y, &floats, block16);
      }
    };
    for (int band = 0; band < bands; ++band) {
      const int y0 = int(int64_t(h) * band / bands), y1 = int(int64_t(h) * (band + 1) / bands);
      if (chunks > 0) {
        // At most `chunks` bodies exist, so at most that many rows are worked on at once.
        const int64_t bandRows = y1 - y0;
        rtl::parallelFor(0, chunks, 1, [&](int lo, int hi) {
          for (int c = lo; c < hi; ++c) {
            const int from = y0 + int(bandRows * c / chunks), to = y0 + int(bandRows * (c + 1) / chunks);
            if (from < to) rows(from, to);
          }
        });
      } else {
        // Runs of rows share their widened window rows.
        rtl::parallelFor(y0, y1, 16, rows);
      }
      if (progress) progress(float((double(n - 1) + double(band + 1) / bands) / double(passes)));
    }
  }

  const uint32_t* result = (passes % 2 == 1) ? bufB.get() : bufA.get();
  rtl::parallelFor(0, h, 64, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::copy_n(result + size_t(y) * size_t(w), w, surface->row(y));
  });
}

}  // namespace engine
