// 3x3 matrix convolution with gain, bias, kernel offset and edge handling.
//
// Each task walks its rows keeping the three input rows it needs as padded float rows (premultiplied, or
// unpremultiplied when alpha is not convolved), so every input row is converted about once.
#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "filters.h"
#include "filters_util.h"
#include "rtl/parallel.h"

namespace gfx {
namespace {

struct ConvolveJob {
  const uint32_t* src;
  uint32_t* dst;
  int w, h;
  std::array<float, 9> k;
  float gain, bias;
  int ox, oy;
  Tile tile;
  bool convolveAlpha;
};

inline __m128 loadPixel(uint32_t p) { return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(p)))); }

// Unpremultiplied colour on the 0..255 scale; the alpha lane keeps the alpha.
inline __m128 loadStraight(uint32_t p) {
  const __m128 v = loadPixel(p);
  const float a = float(p >> 24);
  const float s = a > 0 ? 255.0f / a : 0.0f;
  return _mm_mul_ps(v, _mm_setr_ps(s, s, s, 1.0f));
}

void convolveRows(const ConvolveJob& j, int y0, int y1) {
  // Padded row covers source columns [-padL, w + padR).
  const int padL = std::max(0, j.ox), padR = std::max(0, 2 - j.ox);
  const int len = padL + j.w + padR;
  struct alignas(16) Lanes {
    float v[4];
  };
  std::vector<Lanes> store[3];
  __m128* rows[3];
  int have[3] = {INT32_MIN, INT32_MIN, INT32_MIN};  // source row index held by each buffer
  for (int i = 0; i < 3; ++i) {
    store[i].resize(size_t(len));
    rows[i] = reinterpret_cast<__m128*>(store[i].data());
  }

  auto fill = [&](__m128* buf, int sy) {
    const bool outside = sy < 0 || sy >= j.h;
    if (outside && j.tile == Tile::Decal) {
      std::fill(buf, buf + len, _mm_setzero_ps());
      return;
    }
    const uint32_t* in = j.src + size_t(std::clamp(sy, 0, j.h - 1)) * size_t(j.w);
    auto load = j.convolveAlpha ? loadPixel : loadStraight;
    const __m128 left = j.tile == Tile::Clamp ? load(in[0]) : _mm_setzero_ps();
    const __m128 right = j.tile == Tile::Clamp ? load(in[j.w - 1]) : _mm_setzero_ps();
    for (int i = 0; i < padL; ++i) buf[i] = left;
    for (int x = 0; x < j.w; ++x) buf[padL + x] = load(in[x]);
    for (int i = 0; i < padR; ++i) buf[padL + j.w + i] = right;
  };

  __m128 kk[9];
  for (int i = 0; i < 9; ++i) kk[i] = _mm_set1_ps(j.k[size_t(i)] * j.gain);
  const __m128 bias = _mm_set1_ps(j.bias * 255.0f);
  const __m128 zero = _mm_setzero_ps(), k255 = _mm_set1_ps(255.0f);
  const __m128 alphaMask = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));

  for (int y = y0; y < y1; ++y) {
    const __m128* r[3];
    for (int jj = 0; jj < 3; ++jj) {
      const int sy = y + jj - j.oy;
      // Reuse a buffer already holding this source row (rows slide down by one per output row).
      int slot = -1;
      for (int s = 0; s < 3; ++s)
        if (have[s] == sy) slot = s;
      if (slot < 0) {
        for (int s = 0; s < 3; ++s) {
          const int hs = have[s];
          if (hs != y - j.oy && hs != y + 1 - j.oy && hs != y + 2 - j.oy) {
            slot = s;
            break;
          }
        }
        fill(rows[slot], sy);
        have[slot] = sy;
      }
      r[jj] = rows[slot] + padL - j.ox;
    }
    const uint32_t* centre = j.src + size_t(y) * size_t(j.w);
    uint32_t* out = j.dst + size_t(y) * size_t(j.w);
    for (int x = 0; x < j.w; ++x) {
      __m128 acc = bias;
      for (int jj = 0; jj < 3; ++jj)
        for (int i = 0; i < 3; ++i) acc = _mm_add_ps(acc, _mm_mul_ps(kk[jj * 3 + i], r[jj][x + i]));
      uint32_t p;
      if (j.convolveAlpha) {
        acc = _mm_min_ps(_mm_max_ps(acc, zero), k255);
        __m128i v = _mm_cvtps_epi32(acc);
        v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xFF));
        v = _mm_packs_epi32(v, v);
        p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
      } else {
        // Straight colour clamped to 0..255, premultiplied with the centre pixel's alpha.
        const uint32_t a = centre[x] >> 24;
        const float af = float(a) / 255.0f;
        acc = _mm_min_ps(_mm_max_ps(acc, zero), k255);
        acc = _mm_mul_ps(acc, _mm_set1_ps(af));
        acc = _mm_or_ps(_mm_andnot_ps(alphaMask, acc), _mm_and_ps(alphaMask, _mm_set1_ps(float(a))));
        __m128i v = _mm_cvtps_epi32(acc);
        v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xFF));
        v = _mm_packs_epi32(v, v);
        p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
      }
      out[x] = p;
    }
  }
}

}  // namespace

ImageRef convolve3x3(const Image& src, const std::array<float, 9>& k, float gain, float bias, int ox, int oy, Tile tile,
                     bool convolveAlpha) {
  auto out = detail::sameSizeBuffer(src);
  if (!out) return nullptr;
  const ConvolveJob job{src.data(), out->data(), src.width(), src.height(), k, gain, bias, ox, oy, tile, convolveAlpha};
  rtl::parallelFor(0, src.height(), detail::kRowGrain, [&](int y0, int y1) { convolveRows(job, y0, y1); });
  return Image::adopt(std::move(*out));
}

}  // namespace gfx
