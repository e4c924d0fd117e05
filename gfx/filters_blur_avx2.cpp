// The blur's row routine on two rows at once in 256-bit registers, for processors with AVX2.
// Same arithmetic as the 128-bit routine in filters_blur.cpp (integer sums, one float multiply and one
// round-to-nearest per box), so both give identical pixels. Nothing here may be an inline function or
// template shared with other files: an AVX2 copy of it could be picked by the linker for everyone.
// The file alone is compiled for AVX2 (gfx/CMakeLists.txt); callers check rtl::cpuHasAvx2() first.
#include <immintrin.h>

#include "filters_blur_row.h"

namespace gfx::detail {
namespace {

inline __m256i unpack2(uint32_t a, uint32_t b) {
  return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(uint64_t(a) | (uint64_t(b) << 32))));
}

inline void pack2(__m256i v, uint32_t* a, uint32_t* b) {
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xFF));  // colour <= alpha
  v = _mm256_packs_epi32(v, v);
  v = _mm256_packus_epi16(v, v);
  *a = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(v)));
  *b = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1)));
}

void extend2(const uint32_t* a, const uint32_t* b, int n, int padL, int padR, bool clamp, __m256i* buf) {
  const __m256i left = clamp ? unpack2(a[0], b[0]) : _mm256_setzero_si256();
  const __m256i right = clamp ? unpack2(a[n - 1], b[n - 1]) : _mm256_setzero_si256();
  for (int i = 0; i < padL; ++i) buf[i] = left;
  for (int i = 0; i < n; ++i) buf[padL + i] = unpack2(a[i], b[i]);
  for (int i = 0; i < padR; ++i) buf[padL + n + i] = right;
}

void box2(const __m256i* in, __m256i* out, int from, int to, int lo, int hi, float mul) {
  const __m256 m = _mm256_set1_ps(mul);
  __m256i sum = _mm256_setzero_si256();
  for (int i = from; i <= from + lo + hi; ++i) sum = _mm256_add_epi32(sum, in[i]);
  int x = from + lo;
  out[x] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), m));
  for (++x; x < to - hi; ++x) {
    sum = _mm256_add_epi32(sum, _mm256_sub_epi32(in[x + hi], in[x - lo - 1]));
    out[x] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), m));
  }
}

void box2ToPixels(const __m256i* in, uint32_t* outA, uint32_t* outB, int from, int to, int lo, int hi, float mul) {
  const __m256 m = _mm256_set1_ps(mul);
  __m256i sum = _mm256_setzero_si256();
  for (int i = from; i <= from + lo + hi; ++i) sum = _mm256_add_epi32(sum, in[i]);
  const int first = from + lo;
  pack2(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), m)), outA, outB);
  for (int x = first + 1; x < to - hi; ++x) {
    sum = _mm256_add_epi32(sum, _mm256_sub_epi32(in[x + hi], in[x - lo - 1]));
    pack2(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), m)), outA + (x - first), outB + (x - first));
  }
}

}  // namespace

void blurRowPairAvx2(const RowPlan& p, bool clamp, const uint32_t* a, const uint32_t* b, uint32_t* outA, uint32_t* outB,
                     int n, void* scratch0, void* scratch1) {
  const int total = p.padL + n + p.padR;
  __m256i* s0 = static_cast<__m256i*>(scratch0);
  __m256i* s1 = static_cast<__m256i*>(scratch1);
  extend2(a, b, n, p.padL, p.padR, clamp, s0);
  if (p.kind == RowPlan::Exact) {
    // In place: integer lanes become floats (exact for 0..255).
    __m256* f = reinterpret_cast<__m256*>(s0);
    for (int i = 0; i < total; ++i) f[i] = _mm256_cvtepi32_ps(s0[i]);
    const int r = p.radius;
    const float* w = p.weights;
    for (int x = 0; x < n; ++x) {
      const __m256* c = f + x + r;
      __m256 acc = _mm256_mul_ps(_mm256_set1_ps(w[r]), c[0]);
      for (int k = 1; k <= r; ++k)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(w[r + k]), _mm256_add_ps(c[-k], c[k])));
      pack2(_mm256_cvtps_epi32(acc), outA + x, outB + x);
    }
    return;
  }
  box2(s0, s1, 0, total, p.lo[0], p.hi[0], p.mul[0]);
  const int from1 = p.lo[0], to1 = total - p.hi[0];
  box2(s1, s0, from1, to1, p.lo[1], p.hi[1], p.mul[1]);
  box2ToPixels(s0, outA, outB, from1 + p.lo[1], to1 - p.hi[1], p.lo[2], p.hi[2], p.mul[2]);
}

}  // namespace gfx::detail
