// The stochastic painting's stroke test eight samples at a time, for processors with AVX2: the same
// steps as the four-wide loop, in registers twice as wide. Nothing here may be an inline function or
// template shared with other files: an AVX2 copy of it could be picked by the linker for everyone.
// The file alone is compiled for AVX2 (effects/CMakeLists.txt).
#include <immintrin.h>

#include "effects/painting/stochastic_painting.h"

namespace effects::stochastic_painting {

int64_t detail::scoreRowsAvx2(const StrokeTest& t, const TestedRow* rows, int count) {
  const int step = t.step;
  const __m256d cV = _mm256_set1_pd(t.c), sV = _mm256_set1_pd(t.s), scaleV = _mm256_set1_pd(t.scale);
  const __m256d k125 = _mm256_set1_pd(125.0);
  const __m256d quarter = _mm256_setr_pd(0, step, 2.0 * step, 3.0 * step);
  const __m256i tx0V = _mm256_set1_epi32(t.tx0), ty0V = _mm256_set1_epi32(t.ty0), minusOne = _mm256_set1_epi32(-1);
  const __m256i widthV = _mm256_set1_epi32(t.width), heightV = _mm256_set1_epi32(t.height);
  const __m256i ten = _mm256_set1_epi32(10), alphaFloor = _mm256_set1_epi32(t.alphaFloor);
  const __m256i byteMask = _mm256_set1_epi32(0xFF), strokeAlpha = _mm256_set1_epi32(t.strokeAlpha);
  const __m256i tint = _mm256_setr_epi16(short(t.blue), short(t.green), short(t.red), 0, short(t.blue), short(t.green),
                                         short(t.red), 0, short(t.blue), short(t.green), short(t.red), 0, short(t.blue),
                                         short(t.green), short(t.red), 0);
  const __m256i colorWeights = _mm256_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0);
  const __m256i k8081 = _mm256_set1_epi32(0x8081), k8081x16 = _mm256_set1_epi16(short(0x8081)),
                k255x16 = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
  const __m256i coverLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5,
                                           4, 5, 4, 5, 4, 5);
  const __m256i coverHi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9, 8,
                                           9, 12, 13, 12, 13, 12, 13, 12, 13);
  const __m256i offsets = _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const auto rounded = [&](__m256d d, __m256d m, __m256d row, bool minus) {
    const __m256d p = _mm256_mul_pd(d, m);
    const __m256d r = minus ? _mm256_sub_pd(p, row) : _mm256_add_pd(p, row);
    return _mm256_cvtpd_epi32(_mm256_add_pd(_mm256_mul_pd(r, scaleV), k125));
  };
  // The samples of lanes `valid`; the others read nothing and come out 0.
  const auto pixels = [&](const uint32_t* row, __m256i valid, bool whole) {
    if (step == 1)
      return whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row))
                   : _mm256_maskload_epi32(reinterpret_cast<const int*>(row), valid);
    return _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(row), offsets, valid, 4);
  };
  // A stroke's test has at most 355 x 355 samples, each gaining at most 765 either way: 32-bit
  // lanes hold its sum.
  __m256i gains = _mm256_setzero_si256();
  __m256d rowUV = _mm256_setzero_pd(), rowVV = _mm256_setzero_pd();
  const uint32_t* photoRow = t.photo;
  const uint32_t* canvasRow = t.canvas;
  // Eight samples from `first`, of which the lanes `valid` count.
  const auto block = [&](int first, __m256i valid, bool whole) {
    const __m256d dx0 = _mm256_add_pd(_mm256_set1_pd(double(first - t.x)), quarter);
    const __m256d dx1 = _mm256_add_pd(_mm256_set1_pd(double(first + 4 * step - t.x)), quarter);
    const __m256i su = _mm256_set_m128i(rounded(dx1, cV, rowUV, true), rounded(dx0, cV, rowUV, true));
    const __m256i sv = _mm256_set_m128i(rounded(dx1, sV, rowVV, false), rounded(dx0, sV, rowVV, false));
    const __m256i u = _mm256_sub_epi32(su, tx0V), v = _mm256_sub_epi32(sv, ty0V);
    const __m256i onStamp = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(u, minusOne), _mm256_cmpgt_epi32(widthV, u)),
        _mm256_and_si256(_mm256_cmpgt_epi32(v, minusOne), _mm256_cmpgt_epi32(heightV, v)));
    const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_madd_epi16(v, widthV), u), onStamp);
    // Four bytes read from each place: the alpha plane has three bytes of room past its end.
    const __m256i alpha = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t.stamp), at, 1),
                                           byteMask);
    const __m256i sp = pixels(photoRow + first, valid, whole), cur = pixels(canvasRow + first, valid, whole);
    __m256i counts = _mm256_and_si256(_mm256_and_si256(onStamp, valid), _mm256_cmpgt_epi32(alpha, ten));
    if (t.transparency) counts = _mm256_andnot_si256(_mm256_cmpgt_epi32(alphaFloor, _mm256_srli_epi32(sp, 24)), counts);
    const __m256i cover = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(alpha, strokeAlpha), k8081), 7);
    const auto half = [&](__m256i photo, __m256i canvas, __m256i coverMask, __m256i countMask) {
      const __m256i cov = _mm256_shuffle_epi8(cover, coverMask), uncov = _mm256_sub_epi16(k255x16, cov);
      const __m256i predicted = _mm256_srli_epi16(
          _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(tint, cov), _mm256_mullo_epi16(canvas, uncov)),
                             k8081x16),
          7);
      const __m256i change = _mm256_sub_epi16(_mm256_abs_epi16(_mm256_sub_epi16(photo, canvas)),
                                              _mm256_abs_epi16(_mm256_sub_epi16(photo, predicted)));
      return _mm256_and_si256(_mm256_madd_epi16(change, colorWeights), countMask);
    };
    gains = _mm256_add_epi32(gains, half(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(cur, zero), coverLo,
                                         _mm256_unpacklo_epi32(counts, counts)));
    gains = _mm256_add_epi32(gains, half(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(cur, zero), coverHi,
                                         _mm256_unpackhi_epi32(counts, counts)));
  };
  const __m256i all = _mm256_set1_epi32(-1);
  for (const TestedRow* row = rows; row < rows + count; ++row) {
    const double dy = row->py - t.y;
    rowUV = _mm256_set1_pd(dy * t.s), rowVV = _mm256_set1_pd(dy * t.c);
    photoRow = t.photo + row->py * t.photoStride, canvasRow = t.canvas + row->py * t.canvasStride;
    int px = row->px;
    const int to = row->to;
    for (; px + 7 * step <= to; px += 8 * step) block(px, all, true);
    // The last few samples of the row as a part block: lanes past `to` read nothing and count nothing.
    if (px <= to)
      block(px, _mm256_cmpgt_epi32(_mm256_set1_epi32((to - px) / step + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
            false);
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(gains), _mm256_extracti128_si256(gains, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace effects::stochastic_painting
