// The footprint error of the smooth painting's matching eight pixels at a time, for processors with
// AVX2: the same steps as the four-wide version, two groups of four at once. Nothing here may be an
// inline function or template shared with other files: an AVX2 copy of it could be picked by the
// linker for everyone. The file alone is compiled for AVX2 (effects/CMakeLists.txt).
#include <immintrin.h>

#include "effects/painting/smooth_painting.h"

namespace effects::smooth_painting {

int64_t detail::footprintErrorAvx2(const FootprintSpan* spans, size_t count, const int32_t* alphas, const uint32_t* p,
                                   int64_t stride, uint32_t mean, int64_t best, bool shortRoom) {
  const __m256i m = _mm256_set1_epi32(int(mean));
  const __m256i colorBytes = _mm256_set1_epi32(0x00010101);  // weights B, G, R and not A
  __m256i acc = _mm256_setzero_si256();
  // 16-bit B + G and R per pixel, then each times the alpha and added: the pixel's weighted sum.
  const auto add8 = [&](const uint32_t* at, const int32_t* weights) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(v, m), _mm256_subs_epu8(m, v));
    const __m256i pairs = _mm256_maddubs_epi16(diff, colorBytes);
    const __m256i weighted = _mm256_madd_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
    acc = _mm256_add_epi32(acc, _mm256_srli_epi32(weighted, 5));
  };
  const auto add4 = [&](const uint32_t* at, const int32_t* weights) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i m4 = _mm256_castsi256_si128(m);
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(v, m4), _mm_subs_epu8(m4, v));
    const __m128i pairs = _mm_maddubs_epi16(diff, _mm256_castsi256_si128(colorBytes));
    const __m128i weighted = _mm_madd_epi16(pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
    acc = _mm256_add_epi32(acc, _mm256_zextsi128_si256(_mm_srli_epi32(weighted, 5)));
  };
  const auto total = [&] {
    __m128i t = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return int64_t(_mm_cvtsi128_si32(t));
  };
  const int meanR = int((mean >> 16) & 0xFF), meanG = int((mean >> 8) & 0xFF), meanB = int(mean & 0xFF);
  const auto distance = [](int a, int b) { return a > b ? a - b : b - a; };
  int64_t extra = 0;  // short spans summed one pixel at a time
  for (size_t i = 0; i < count;) {
    const FootprintSpan& sp = spans[i];
    const uint32_t* q = p + sp.dY * stride + sp.x0;
    const int n = sp.x1 - sp.x0 + 1;
    if (n >= 4) {
      const int whole = n / 4 * 4;
      int k = 0;
      for (; k + 8 <= whole; k += 8) add8(q + k, alphas + k);
      if (k < whole) add4(q + k, alphas + k);
      alphas += whole;
      if (whole < n) add4(q + n - 4, alphas), alphas += 4;
    } else if (shortRoom) {
      add4(q, alphas), alphas += 4;
    } else {
      for (int k = 0; k < n; ++k) {
        const uint32_t c = q[k];
        extra += ((distance(int((c >> 16) & 0xFF), meanR) + distance(int((c >> 8) & 0xFF), meanG) +
                   distance(int(c & 0xFF), meanB)) *
                  (alphas[k] & 0xFFFF)) >>
                 5;
      }
      alphas += 4;
    }
    // The sums only grow: looked at every few spans, the first one above `best` is still found.
    if ((++i & 3) == 0 && total() + extra > best) return total() + extra;
  }
  return total() + extra;
}

}  // namespace effects::smooth_painting
