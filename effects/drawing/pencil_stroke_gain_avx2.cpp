// The stroke gain eight pixels at a time, for processors with AVX2: the pixels' greys and targets come
// in one gather, and the division by 255 is an exact multiply and shift. Nothing here may be an inline
// function or template shared with other files: an AVX2 copy of it could be picked by the linker for
// everyone. The file alone is compiled for AVX2 (effects/CMakeLists.txt).
#include <immintrin.h>

#include "effects/drawing/pencil_stroke_gain.h"

namespace effects::pencil_strokes {

int64_t detail::strokeGainAvx2(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count,
                               const uint8_t* weights, int tone) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i base = _mm256_set1_epi32(int(origin));
  const __m256i toneV = _mm256_set1_epi32(tone);
  const __m256i paperTone = _mm256_set1_epi32(255 * tone);
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  // floor(x / 255) = (x * 32897) >> 23 for every x below 2^16, as unsigned 32-bit arithmetic.
  const __m256i by255 = _mm256_set1_epi32(32897);
  __m256i sum = zero;
  for (int k = 0; k < count; k += 8) {
    const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lanes);
    const __m256i at = _mm256_add_epi32(base, _mm256_maskload_epi32(reinterpret_cast<const int*>(offsets + k), valid));
    const __m256i head = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(records), at, valid, 8);
    const __m256i grey = _mm256_and_si256(head, lowByte);
    const __m256i target = _mm256_and_si256(_mm256_srli_epi32(head, 8), lowByte);
    const __m256i w = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + k)));
    // (255 - w) * tone + w * grey
    const __m256i mixed = _mm256_add_epi32(paperTone, _mm256_mullo_epi32(w, _mm256_sub_epi32(grey, toneV)));
    const __m256i drawn = _mm256_srli_epi32(_mm256_mullo_epi32(mixed, by255), 23);
    const __m256i gain = _mm256_sub_epi32(_mm256_abs_epi32(_mm256_sub_epi32(drawn, target)),
                                          _mm256_abs_epi32(_mm256_sub_epi32(grey, target)));
    sum = _mm256_add_epi32(sum, _mm256_and_si256(gain, valid));
  }
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return _mm_cvtsi128_si32(half);
}

}  // namespace effects::pencil_strokes
