// The smoothing's window sums for sixteen neighbouring pixels in 512-bit registers. Same arithmetic as
// the four-pixel routine in similarity_smooth.cpp: the same taps in the same order, single-precision
// sums, one reciprocal and round-to-nearest, so both give identical pixels. Nothing here may be an
// inline function or template shared with other files: an AVX-512 copy of it could be picked by the
// linker for everyone. The file alone is compiled for AVX-512 (engine/CMakeLists.txt); callers check
// rtl::cpuHasAvx512() first.
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 header reads its deliberately undefined registers, and says so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "similarity_smooth_rows.h"

namespace engine::smooth_detail {
namespace {

template <bool kRange, bool kHoles, bool kFloat>
unsigned block16(const PassSetup& s, int x, int y, int dyLo, int dyHi, const float* const* fRows, uint32_t* outRow) {
  const __m512i rgbMask = _mm512_set1_epi32(0x00FFFFFF);
  const __m512i byteMask = _mm512_set1_epi32(0xFF);
  const __m512i evenBytes = _mm512_set1_epi32(0x00FF00FF);
  const __m512i thr = _mm512_set1_epi32(s.thr2);
  const int half = s.radius;
  // A tap whose largest channel difference exceeds 31 fails any threshold below 32, so a 32-entry
  // table held in two registers answers every tap that counts; wider thresholds gather from memory.
  const bool smallTable = s.thr2 < 32 * 32;
  __m512 lutLo = _mm512_setzero_ps(), lutHi = _mm512_setzero_ps();
  if (kRange && smallTable) {
    lutLo = _mm512_loadu_ps(s.rangeLut);
    lutHi = _mm512_loadu_ps(s.rangeLut + 16);
  }

  const __m512i o = _mm512_and_si512(_mm512_loadu_si512(s.guideRows[y] + x), rgbMask);
  __m512 accB = _mm512_setzero_ps(), accG = _mm512_setzero_ps(), accR = _mm512_setzero_ps();
  __m512 accW = _mm512_setzero_ps();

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
      const __m512i a = _mm512_and_si512(_mm512_loadu_si512(grow + k), rgbMask);
      // Absolute channel differences (alpha is masked to 0 in both); their squares summed exactly.
      const __m512i ad = _mm512_sub_epi8(_mm512_max_epu8(a, o), _mm512_min_epu8(a, o));
      const __m512i br = _mm512_and_si512(ad, evenBytes);
      const __m512i g = _mm512_and_si512(_mm512_srli_epi32(ad, 8), evenBytes);
      const __m512i d2 = _mm512_add_epi32(_mm512_madd_epi16(br, br), _mm512_madd_epi16(g, g));
      __mmask16 keep = _mm512_cmple_epi32_mask(d2, thr);
      __m512i e = _mm512_setzero_si512();
      if constexpr (kHoles || !kFloat) e = _mm512_loadu_si512(irow + k);
      if constexpr (kHoles) keep &= _mm512_test_epi32_mask(e, _mm512_set1_epi32(int(0xFF000000u)));
      __m512 wt = _mm512_set1_ps(ker[k]);
      if constexpr (kRange) {
        // Largest absolute channel difference per pixel.
        __m512i m = _mm512_max_epu8(ad, _mm512_srli_epi32(ad, 8));
        m = _mm512_and_si512(_mm512_max_epu8(m, _mm512_srli_epi32(ad, 16)), byteMask);
        const __m512 rw = smallTable ? _mm512_permutex2var_ps(lutLo, _mm512_min_epu32(m, _mm512_set1_epi32(31)), lutHi)
                                     : _mm512_i32gather_ps(m, s.rangeLut, 4);
        wt = _mm512_mul_ps(wt, rw);
      }
      // A skipped tap adds +0, which leaves a non-negative sum exactly as it was.
      wt = _mm512_maskz_mov_ps(keep, wt);
      accW = _mm512_add_ps(accW, wt);
      if constexpr (kFloat) {
        accB = _mm512_add_ps(accB, _mm512_mul_ps(wt, _mm512_loadu_ps(fb + k)));
        accG = _mm512_add_ps(accG, _mm512_mul_ps(wt, _mm512_loadu_ps(fg + k)));
        accR = _mm512_add_ps(accR, _mm512_mul_ps(wt, _mm512_loadu_ps(fr + k)));
      } else {
        accB = _mm512_add_ps(accB, _mm512_mul_ps(wt, _mm512_cvtepi32_ps(_mm512_and_si512(e, byteMask))));
        accG = _mm512_add_ps(
            accG, _mm512_mul_ps(wt, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(e, 8), byteMask))));
        accR = _mm512_add_ps(
            accR, _mm512_mul_ps(wt, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(e, 16), byteMask))));
      }
    }
  }

  const __m512i g = _mm512_loadu_si512(s.in + size_t(y) * size_t(s.w) + size_t(x));
  const __m512i alpha = _mm512_srli_epi32(g, 24);
  // sw > 0.001 in double is sw >= 0.001f in single: no float lies between the two.
  const __mmask16 ok = _mm512_cmp_ps_mask(accW, _mm512_set1_ps(0.001f), _CMP_GE_OQ);
  const __m512 r = _mm512_div_ps(_mm512_set1_ps(1.0f), accW);
  const __m512i cb = _mm512_min_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(accB, r)), alpha);
  const __m512i cg = _mm512_min_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(accG, r)), alpha);
  const __m512i cr = _mm512_min_epi32(_mm512_cvtps_epi32(_mm512_mul_ps(accR, r)), alpha);
  const __m512i px = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(alpha, 24), _mm512_slli_epi32(cr, 16)),
                                     _mm512_or_si512(_mm512_slli_epi32(cg, 8), cb));
  _mm512_storeu_si512(outRow + x, px);
  return unsigned(~ok & 0xFFFFu) | unsigned(_mm512_cmpeq_epi32_mask(alpha, _mm512_setzero_si512()));
}

template <int kFlags>
constexpr Block16Fn blockKernel() {
  return block16<(kFlags & 4) != 0, (kFlags & 2) != 0, (kFlags & 1) != 0>;
}

}  // namespace

Block16Fn block16For(bool range, bool holes, bool widened) {
  static constexpr Block16Fn kKernels[8] = {blockKernel<0>(), blockKernel<1>(), blockKernel<2>(), blockKernel<3>(),
                                            blockKernel<4>(), blockKernel<5>(), blockKernel<6>(), blockKernel<7>()};
  return kKernels[(range ? 4 : 0) + (holes ? 2 : 0) + (widened ? 1 : 0)];
}

}  // namespace engine::smooth_detail
