#include "auto_enhance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#if defined(__SSE4_1__)
#include <immintrin.h>
#endif

#include "rtl/parallel.h"

namespace engine {
namespace {

constexpr int kTaps = 5;  // blur half-width: 11 taps of a sigma-2 Gaussian
using Kernel = std::array<double, kTaps + 1>;

inline int roundClamp(double v, int hi) { return std::clamp(int(std::nearbyint(v)), 0, hi); }

// Products of the luma weights, tabled once so the per-pixel sum adds the very same doubles.
struct LumaTables {
  std::array<double, 256> r{}, g{}, b{};
  LumaTables() {
    for (int i = 0; i < 256; ++i) {
      r[size_t(i)] = 0.299 * i;
      g[size_t(i)] = 0.587 * i;
      b[size_t(i)] = 0.114 * i;
    }
  }
  int operator()(uint32_t p) const {
    return roundClamp(r[gfx::redOf(p)] + g[gfx::greenOf(p)] + b[gfx::blueOf(p)], 255);
  }
};

// Gaussian sum of one position: the centre, then the mirrored pairs from the nearest outwards.
inline uint8_t blurTap(const Kernel& k, int c, const int* left, const int* right) {
  double s = k[0] * c;
  for (int j = 1; j <= kTaps; ++j) s += k[size_t(j)] * (left[j] + right[j]);
  return uint8_t(roundClamp(s, 255));
}

#if defined(__SSE4_1__)
// Four blur sums at once in double precision, each lane adding in blurTap's order, so the vector
// and scalar paths agree exactly; the conversion rounds half to even like nearbyint.
template <typename Load>
inline void blurQuad(const Kernel& k, Load load, uint8_t* dst) {
  const __m128i c = load(0, 0);
  const __m128d k0 = _mm_set1_pd(k[0]);
  __m128d lo = _mm_mul_pd(k0, _mm_cvtepi32_pd(c));
  __m128d hi = _mm_mul_pd(k0, _mm_cvtepi32_pd(_mm_srli_si128(c, 8)));
  for (int j = 1; j <= kTaps; ++j) {
    const __m128d kj = _mm_set1_pd(k[size_t(j)]);
    const __m128i pair = _mm_add_epi32(load(-j, 0), load(j, 1));
    lo = _mm_add_pd(lo, _mm_mul_pd(kj, _mm_cvtepi32_pd(pair)));
    hi = _mm_add_pd(hi, _mm_mul_pd(kj, _mm_cvtepi32_pd(_mm_srli_si128(pair, 8))));
  }
  __m128i r = _mm_unpacklo_epi64(_mm_cvtpd_epi32(lo), _mm_cvtpd_epi32(hi));
  r = _mm_packus_epi16(_mm_packs_epi32(r, r), r);
  const uint32_t four = uint32_t(_mm_cvtsi128_si32(r));
  std::memcpy(dst, &four, 4);
}
#endif

// Blur of a row of n values held in `src`, which has kTaps edge copies before and after it.
void blurPaddedRow(const Kernel& k, const int32_t* src, int n, uint8_t* dst) {
  int x = 0;
#if defined(__SSE4_1__)
  for (; x + 4 <= n; x += 4)
    blurQuad(
        k, [src, x](int off, int) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + off)); },
        dst + x);
#endif
  for (; x < n; ++x) {
    int l[kTaps + 1], r[kTaps + 1];
    for (int j = 1; j <= kTaps; ++j) l[j] = src[x - j], r[j] = src[x + j];
    dst[x] = blurTap(k, src[x], l, r);
  }
}

// The vertical counterpart at one column, from the rows above and below (already edge-clamped).
inline uint8_t blurColumn(const Kernel& k, const uint8_t* const* rows, int x) {
  int l[kTaps + 1], r[kTaps + 1];
  for (int j = 1; j <= kTaps; ++j) {
    l[j] = rows[kTaps - j][x];
    r[j] = rows[kTaps + j][x];
  }
  return blurTap(k, rows[kTaps][x], l, r);
}

// Vertical blur of a whole row.
void blurColumns(const Kernel& k, const uint8_t* const* rows, int n, uint8_t* dst) {
  int x = 0;
#if defined(__SSE4_1__)
  for (; x + 4 <= n; x += 4)
    blurQuad(
        k,
        [rows, x](int off, int) {
          uint32_t four;
          std::memcpy(&four, rows[kTaps + off] + x, 4);
          return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(four)));
        },
        dst + x);
#endif
  for (; x < n; ++x) dst[x] = blurColumn(k, rows, x);
}

inline void columnRows(const uint8_t* plane, int w, int h, int y, const uint8_t* rows[2 * kTaps + 1]) {
  for (int j = -kTaps; j <= kTaps; ++j) rows[j + kTaps] = plane + size_t(std::clamp(y + j, 0, h - 1)) * size_t(w);
}

// Fills a padded row (kTaps edge copies each side) from get(x), x = 0..n-1.
template <typename Get>
inline void fillPadded(int32_t* padded, int n, Get get) {
  for (int x = 0; x < n; ++x) padded[kTaps + x] = get(x);
  for (int j = 0; j < kTaps; ++j) {
    padded[j] = padded[kTaps];
    padded[kTaps + n + j] = padded[kTaps + n - 1];
  }
}

// The tone curve: black and white points stretched through an S-curve, held back for bright pictures.
std::array<uint8_t, 256> toneCurve(const std::array<uint64_t, 256>& hist, uint64_t total) {
  int64_t clip = int64_t(std::nearbyint(0.002 * double(total)));
  if (clip == 0) clip = 1;
  int lo = 0, hi = 255;
  {
    uint64_t run = 0;
    for (int v = 0; v < 256; ++v)
      if ((run += hist[size_t(v)]) >= uint64_t(clip)) {
        lo = v;
        break;
      }
    run = 0;
    for (int v = 255; v >= 0; --v)
      if ((run += hist[size_t(v)]) >= uint64_t(clip)) {
        hi = v;
        break;
      }
    if (hi <= lo) lo = 0, hi = 255;
  }

  std::array<uint8_t, 256> lut{};
  const double pi = std::numbers::pi;
  for (int v = 0; v < 256; ++v) {
    const double t = std::clamp(double(v - lo) / double(hi - lo), 0.0, 1.0);
    double s = std::sin(pi * t) * 0.28 * (2 * t - 1);
    if (t < 0.5 && s < 0) s = s * t * 1.5;
    if (t < 0.45) s = s + std::sin(pi * t / 0.45) * 0.02;
    if (t > 0.6 && s > 0) s = s * (1 - (t - 0.6) / 0.4);
    lut[size_t(v)] = uint8_t(roundClamp(std::clamp(t + s, 0.0, 1.0) * 255, 255));
  }

  // A picture that is already bright keeps its mean brightness.
  uint64_t before = 0, after = 0;
  for (int v = 0; v < 256; ++v) {
    before += hist[size_t(v)] * uint64_t(v);
    after += hist[size_t(v)] * lut[size_t(v)];
  }
  const double m0 = double(before) / double(total), m1 = double(after) / double(total);
  const double k = std::clamp((m0 - 135) / 50, 0.0, 1.0);
  if (k > 0 && m1 > m0 && m1 > 0.5) {
    const double scale = (m1 + k * (m0 - m1)) / m1;
    for (auto& v : lut) v = uint8_t(roundClamp(v * scale, 255));
  }
  return lut;
}

inline uint32_t withChannel(uint32_t p, int shift, int v) {
  return (p & ~(uint32_t(255) << shift)) | (uint32_t(v) << shift);
}

}  // namespace

gfx::ImageRef autoEnhanceImage(const gfx::ImageRef& image) {
  if (!image || image->width() < 1 || image->height() < 1) return image;
  auto copy = image->buffer().clone();
  if (!copy) throw std::bad_alloc();
  gfx::PixelBuffer pixels = std::move(*copy);
  const int width = pixels.width(), height = pixels.height();
  const size_t plane = size_t(width) * size_t(height);

  // Sigma-2 Gaussian weights for distances 0..5, normalised over the 11 taps.
  Kernel gk{};
  {
    double sides = 0;
    for (int i = 0; i <= kTaps; ++i) gk[size_t(i)] = std::exp(-double(i * i) / 8);
    for (int i = 1; i <= kTaps; ++i) sides += gk[size_t(i)];
    const double sum = gk[0] + 2 * sides;
    for (auto& v : gk) v /= sum;
  }
  static const LumaTables kLuma;

  // Histogram and whether any pixel can be sky at all, gathered per fixed chunk so the sums never
  // depend on how the rows were shared out.
  const int chunks = std::min(height, 64);
  std::vector<std::array<uint64_t, 256>> partHist(static_cast<size_t>(chunks));
  std::vector<uint8_t> partSky(size_t(chunks), 0);
  rtl::parallelFor(0, chunks, 1, [&](int lo, int hi) {
    for (int c = lo; c < hi; ++c) {
      auto& hist = partHist[size_t(c)];
      hist.fill(0);
      bool sky = false;
      for (int y = int(int64_t(height) * c / chunks); y < int(int64_t(height) * (c + 1) / chunks); ++y) {
        const uint32_t* row = pixels.row(y);
        for (int x = 0; x < width; ++x) {
          const uint32_t p = row[x];
          ++hist[size_t(kLuma(p))];
          const int b = gfx::blueOf(p), g = gfx::greenOf(p), r = gfx::redOf(p);
          sky |= b > 110 && b > std::max(r, g) + 20;
        }
      }
      partSky[size_t(c)] = sky;
    }
  });
  std::array<uint64_t, 256> hist{};
  bool anySky = false;
  for (int c = 0; c < chunks; ++c) {
    for (int v = 0; v < 256; ++v) hist[size_t(v)] += partHist[size_t(c)][size_t(v)];
    anySky |= partSky[size_t(c)] != 0;
  }
  const std::array<uint8_t, 256> lutY = toneCurve(hist, plane);

  auto lumBuf = std::make_unique_for_overwrite<uint8_t[]>(plane);
  auto horizBuf = std::make_unique_for_overwrite<uint8_t[]>(plane);

  // Sky smoothing, blue then green then red, each a row blur and then a column blur with the
  // smoothing. Only pixels that are blue-dominant as they stand are changed, so when none is at the
  // start none ever becomes one, and the whole step can be skipped.
  if (anySky) {
    for (int ch = 0; ch < 3; ++ch) {
      const int shift = 8 * ch;
      rtl::parallelFor(0, height, 4, [&](int lo, int hi) {
        std::vector<int32_t> padded(size_t(width) + 2 * kTaps);
        for (int y = lo; y < hi; ++y) {
          const uint32_t* row = pixels.row(y);
          fillPadded(padded.data(), width, [row, shift](int x) { return int32_t((row[x] >> shift) & 255); });
          blurPaddedRow(gk, padded.data() + kTaps, width, horizBuf.get() + size_t(y) * size_t(width));
        }
      });
      // The vertical blur is needed only where a pixel qualifies, so it is taken there, inline.
      rtl::parallelFor(0, height, 4, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
          const uint8_t* rows[2 * kTaps + 1];
          columnRows(horizBuf.get(), width, height, y, rows);
          uint32_t* row = pixels.row(y);
          for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const int b = gfx::blueOf(p), g = gfx::greenOf(p), r = gfx::redOf(p);
            const int mx = std::max(r, g);
            if (!(b > 110 && b > mx + 20)) continue;
            const double f = std::clamp((b - mx - 20) / 20.0, 0.0, 1.0);
            const int own = int((p >> shift) & 255);
            const int blurred = blurColumn(gk, rows, x);
            const double gd = std::clamp((25 - std::abs(own - blurred)) / 10.0, 0.0, 1.0);
            const double fg = f * gd;
            if (!(fg > 0)) continue;
            // Premultiplied colour may not exceed alpha.
            const int v = roundClamp(own * (1 - fg) + fg * blurred, gfx::alphaOf(p));
            row[x] = withChannel(p, shift, v);
          }
        }
      });
    }
  }

  // Tone and colour: the new colour byte depends only on the pixel's luma and the byte itself, so
  // it is tabled for every pair.
  std::vector<uint8_t> tone(size_t(256) * 256, 0);
  for (int inLuma = 1; inLuma < 256; ++inLuma) {
    const int y = lutY[size_t(inLuma)];
    double f = 1 + (255 - y) * 0.08 / 255 + std::sin(std::numbers::pi * y / 255) * 0.15;
    if (y > 120) f = (f - 1) * std::max(0.0, (160 - y) / 40.0) + 1;
    const double gain = double(y) / double(inLuma);
    for (int c = 0; c < 256; ++c)
      tone[size_t(inLuma) * 256 + size_t(c)] = uint8_t(roundClamp(y + (c * gain - y) * f, 255));
  }
  rtl::parallelFor(0, height, 4, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* row = pixels.row(y);
      uint8_t* lum = lumBuf.get() + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        const uint32_t p = row[x];
        const uint8_t* t = tone.data() + size_t(kLuma(p)) * 256;  // luma 0 reads the all-zero row
        const int a = gfx::alphaOf(p);
        const uint32_t q = gfx::argb(gfx::alphaOf(p), uint32_t(std::min<int>(t[gfx::redOf(p)], a)),
                                     uint32_t(std::min<int>(t[gfx::greenOf(p)], a)),
                                     uint32_t(std::min<int>(t[gfx::blueOf(p)], a)));
        row[x] = q;
        lum[x] = uint8_t(kLuma(q));
      }
    }
  });

  // Local contrast against the blurred luma, fading out above luma 180 and gone at 255.
  rtl::parallelFor(0, height, 4, [&](int lo, int hi) {
    std::vector<int32_t> padded(size_t(width) + 2 * kTaps);
    for (int y = lo; y < hi; ++y) {
      const uint8_t* lum = lumBuf.get() + size_t(y) * size_t(width);
      fillPadded(padded.data(), width, [lum](int x) { return int32_t(lum[x]); });
      blurPaddedRow(gk, padded.data() + kTaps, width, horizBuf.get() + size_t(y) * size_t(width));
    }
  });
  rtl::parallelFor(0, height, 4, [&](int lo, int hi) {
    std::vector<uint8_t> blurRow(static_cast<size_t>(width));
    for (int y = lo; y < hi; ++y) {
      const uint8_t* rows[2 * kTaps + 1];
      columnRows(horizBuf.get(), width, height, y, rows);
      blurColumns(gk, rows, width, blurRow.data());
      const uint8_t* lum = lumBuf.get() + size_t(y) * size_t(width);
      uint32_t* row = pixels.row(y);
      for (int x = 0; x < width; ++x) {
        const int pixelLuma = lum[x];
        if (pixelLuma == 0) continue;
        const int blurred = blurRow[size_t(x)];
        const double b = std::max(0.0, 1 - std::max(pixelLuma - 180, 0) / 75.0);
        const double c = std::max(pixelLuma + (pixelLuma - blurred) * 0.6 * b, 1.0);
        const double ratio = std::min(std::min(c, 255.0) / pixelLuma, 4.0);
        const uint32_t p = row[x];
        const int a = gfx::alphaOf(p);
        row[x] = gfx::argb(gfx::alphaOf(p), uint32_t(roundClamp(gfx::redOf(p) * ratio, a)),
                           uint32_t(roundClamp(gfx::greenOf(p) * ratio, a)),
                           uint32_t(roundClamp(gfx::blueOf(p) * ratio, a)));
      }
    }
  });

  auto out = gfx::Image::adopt(std::move(pixels));
  if (!out) throw std::bad_alloc();
  return out;
}

}  // namespace engine
