// Colour filters: the 4x5 colour matrix and blending every pixel with a constant colour.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "filters.h"
#include "filters_util.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx {
namespace {

// ---- colour matrix -------------------------------------------------------------------------------------

// Four pixels at a time, channel-planar in float. Colour is unpremultiplied first (c / a, 0 for a = 0),
// the matrix works on 0..1, results are clamped to 0..1 and premultiplied with the new alpha.
struct MatrixKernel {
  // The coefficients in row order, five per output channel: rows for red, green, blue and alpha,
  // each holding the factors for R, G, B, A and then a constant added on the 0..1 scale. Each is
  // spread over four lanes, so one multiply serves four pixels.
  __m128 m[20];
  explicit MatrixKernel(const std::array<float, 20>& mat) {
    for (int i = 0; i < 20; ++i) m[i] = _mm_set1_ps(mat[size_t(i)]);
  }

  // Takes four words with alpha in the top byte, then red, green and blue, and splits them into
  // one register per channel. The results go back into the same layout.
  __m128i apply4(__m128i p) const {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(p, byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), byte));
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), byte));
    const __m128 a = _mm_cvtepi32_ps(_mm_srli_epi32(p, 24));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f);
    // 1/a where a > 0, else 0 (transparent pixels have no colour).
    const __m128 inv = _mm_and_ps(_mm_div_ps(one, a), _mm_cmpgt_ps(a, zero));
    // Channel and alpha are both on the 0..255 scale, so their quotient is already the straight
    // colour in 0..1: red 64 under alpha 128 gives 0.5. Only alpha itself still has to be divided
    // by 255.
    const __m128 rn = _mm_mul_ps(r, inv), gn = _mm_mul_ps(g, inv), bn = _mm_mul_ps(b, inv);
    const __m128 an = _mm_div_ps(a, k255);
    // Evaluates the matrix row starting at coefficient i for all four pixels. The operand order in
    // the clamp matters: the max instruction returns its second operand when the first is NaN, so
    // a NaN sum becomes 0.
    auto row = [&](int i) {
      __m128 v = _mm_add_ps(_mm_mul_ps(m[i], rn), _mm_mul_ps(m[i + 1], gn));
      v = _mm_add_ps(v, _mm_mul_ps(m[i + 2], bn));
      v = _mm_add_ps(v, _mm_mul_ps(m[i + 3], an));
      v = _mm_add_ps(v, m[i + 4]);
      return _mm_min_ps(_mm_max_ps(v, zero), one);
    };
    // Alpha comes first because the colours are premultiplied with it. They use the unrounded
    // value, so each channel is rounded just once: alpha 0.5 gives 127.5, stored as 128, and red
    // 0.5 gives 63.75, stored as 64. The min with the stored alpha upholds colour <= alpha.
    const __m128 a255 = _mm_mul_ps(row(15), k255);
    const __m128i oa = _mm_cvtps_epi32(a255);
    const __m128i orr = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(row(0), a255)), oa);
    const __m128i og = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(row(5), a255)), oa);
    const __m128i ob = _mm_min_epi32(_mm_cvtps_epi32(_mm_mul_ps(row(10), a255)), oa);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(oa, 24), _mm_slli_epi32(orr, 16)),
                        _mm_or_si128(_mm_slli_epi32(og, 8), ob));
  }

  // in and out may be the same pointer, since each group of four is loaded before it is stored.
  void applyRow(const uint32_t* in, uint32_t* out, int n) const {
    int x = 0;
    for (; x + 4 <= n; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       apply4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x))));
    if (x < n) {
      // The tail goes through the same vector code so every pixel is computed identically.
      alignas(16) uint32_t tmp[4] = {};
      // The unused places of tmp stay zero. A matrix with constant terms can turn them into
      // visible pixels, but only the n - x real ones are copied back.
      std::copy(in + x, in + n, tmp);
      _mm_store_si128(reinterpret_cast<__m128i*>(tmp), apply4(_mm_load_si128(reinterpret_cast<const __m128i*>(tmp))));
      std::copy(tmp, tmp + (n - x), out + x);
    }
  }
};

void matrixPixels(const uint32_t* src, uint32_t* dst, int w, int h, const std::array<float, 20>& m) {
  const MatrixKernel k(m);
  const size_t total = size_t(w) * size_t(h);
  // The matrix is per pixel, so the picture is one long row cut into chunks.
  constexpr int kChunk = 16384;
  // Rounds up, so a short last chunk is counted: 40000 pixels make 3 chunks, the last with 7232.
  // An empty picture makes none.
  const int chunks = int((total + kChunk - 1) / kChunk);
  rtl::parallelFor(0, chunks, 4, [&](int c0, int c1) {
    // The chunk length is a multiple of 4, so only the end of the picture can need applyRow's
    // tail.
    const size_t from = size_t(c0) * kChunk, to = std::min(total, size_t(c1) * kChunk);
    k.applyRow(src + from, dst + from, int(to - from));
  });
}

// ---- blend with a constant -----------------------------------------------------------------------------

struct F4 {
  // Premultiplied channels on the 0..1 scale.
  float b, g, r, a;
};

inline F4 toF4(uint32_t p) {
  return {float(blueOf(p)) / 255.f, float(greenOf(p)) / 255.f, float(redOf(p)) / 255.f, float(alphaOf(p)) / 255.f};
}

// Rounds to nearest after clamping and holds each colour at or below the rounded alpha, so the
// word is valid premultiplied colour even if the float maths overshot slightly.
inline uint32_t fromF4(F4 c) {
  auto q = [](float v) { return unsigned(std::lrint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const unsigned a = q(c.a);
  return argb(a, std::min(q(c.r), a), std::min(q(c.g), a), std::min(q(c.b), a));
}

// Separable blend functions on straight colour (s = source, d = backdrop), as in the W3C compositing model.
template <Blend mode>
inline float separable(float s, float d) {
  // The mode is chosen at compile time. ColorDodge and ColorBurn test their end values before
  // dividing, as s = 1 or s = 0 would make the divisor zero. The backdrop is tested first, so
  // dodging black with s = 1 stays 0.
  if constexpr (mode == Blend::Multiply) return s * d;
  else if constexpr (mode == Blend::Screen) return s + d - s * d;
  else if constexpr (mode == Blend::Overlay) return d <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
  else if constexpr (mode == Blend::Darken) return std::min(s, d);
  else if constexpr (mode == Blend::Lighten) return std::max(s, d);
  else if constexpr (mode == Blend::ColorDodge) return d <= 0 ? 0 : (s >= 1 ? 1 : std::min(1.0f, d / (1 - s)));
  else if constexpr (mode == Blend::ColorBurn) return d >= 1 ? 1 : (s <= 0 ? 0 : 1 - std::min(1.0f, (1 - d) / s));
  else if constexpr (mode == Blend::HardLight) return s <= 0.5f ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
  else if constexpr (mode == Blend::SoftLight) {
    // Both halves give d at s = 0.5, so there is no jump between them.
    if (s <= 0.5f) return d - (1 - 2 * s) * d * (1 - d);
    // The polynomial meets the square root at d = 0.25, where both give 0.5.
    const float dd = d <= 0.25f ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
    return d + (2 * s - 1) * (dd - d);
  } else if constexpr (mode == Blend::Difference) return std::fabs(s - d);
  else if constexpr (mode == Blend::Exclusion) return s + d - 2 * s * d;
  else return s;
}

// Straight colour for the hue, saturation and luminosity modes. Channels may leave 0..1 between
// setLum's shift and clipColor.
struct RGB {
  float r, g, b;
};
// The weights sum to 1, so adding the same amount to all three channels changes the result by that
// amount. setLum depends on this.
inline float lum(RGB c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
// Pulls the channels towards their luminosity until the outlying one reaches 0 or 1, which leaves
// the luminosity unchanged. (1.2, 0.4, 0.2) has l = 0.618 and k = 0.656, and becomes about (1,
// 0.475, 0.344).
inline RGB clipColor(RGB c) {
  const float l = lum(c), n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
  if (n < 0) {
    const float k = l / (l - n);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  // x still holds the maximum from before the first step. For colours in 0..1, setLum's equal
  // shift keeps the spread at 1 or less, so a channel below 0 and another above 1 cannot occur
  // together.
  if (x > 1) {
    const float k = (1 - l) / (x - l);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  return c;
}
inline RGB setLum(RGB c, float l) {
  const float d = l - lum(c);
  return clipColor({c.r + d, c.g + d, c.b + d});
}
inline float sat(RGB c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
// Stretches the channels so that the smallest is 0 and the largest is s, with the middle one in
// proportion: (0.2, 0.6, 0.4) with s = 0.8 becomes (0, 0.8, 0.4). This changes luminosity, so
// callers apply setLum afterwards.
inline RGB setSat(RGB c, float s) {
  float* ch[3] = {&c.r, &c.g, &c.b};
  // Sorts pointers into the local copy, so writes by rank land in the right channel.
  std::sort(ch, ch + 3, [](const float* x, const float* y) { return *x < *y; });
  // Grey has no spread to divide by and becomes black. Otherwise the middle value must be computed
  // before the largest and smallest are overwritten.
  if (*ch[2] > *ch[0]) {
    *ch[1] = (*ch[1] - *ch[0]) * s / (*ch[2] - *ch[0]);
    *ch[2] = s;
  } else {
    *ch[1] = *ch[2] = 0;
  }
  *ch[0] = 0;
  return c;
}

// Blend of premultiplied `src` over/with premultiplied `dst` for the modes without an integer fast path.
template <Blend mode>
inline F4 blendFloat(F4 src, F4 dst) {
  const float sa = src.a, da = dst.a;
  switch (mode) {
    case Blend::Clear: return {0, 0, 0, 0};
    case Blend::Src: return src;
    case Blend::Dst: return dst;
    // With premultiplied input, the same two factors apply to colour and alpha in this and the
    // following compositing modes.
    case Blend::DstOver:
      return {dst.b + src.b * (1 - da), dst.g + src.g * (1 - da), dst.r + src.r * (1 - da), da + sa * (1 - da)};
    case Blend::SrcOut: return {src.b * (1 - da), src.g * (1 - da), src.r * (1 - da), sa * (1 - da)};
    case Blend::DstOut: return {dst.b * (1 - sa), dst.g * (1 - sa), dst.r * (1 - sa), da * (1 - sa)};
    // The alpha sum sa * da + da * (1 - sa) reduces to da. DstATop reduces to sa in the same way.
    case Blend::SrcATop:
      return {src.b * da + dst.b * (1 - sa), src.g * da + dst.g * (1 - sa), src.r * da + dst.r * (1 - sa), da};
    case Blend::DstATop:
      return {dst.b * sa + src.b * (1 - da), dst.g * sa + src.g * (1 - da), dst.r * sa + src.r * (1 - da), sa};
    case Blend::Xor:
      return {src.b * (1 - da) + dst.b * (1 - sa), src.g * (1 - da) + dst.g * (1 - sa),
              src.r * (1 - da) + dst.r * (1 - sa), sa * (1 - da) + da * (1 - sa)};
    // The general formula in the default branch reduces to this for Screen, so no division by
    // alpha is needed.
    case Blend::Screen:
      return {src.b + dst.b - src.b * dst.b, src.g + dst.g - src.g * dst.g, src.r + dst.r - src.r * dst.r,
              sa + da - sa * da};
    case Blend::Hue:
    case Blend::Saturation:
    case Blend::Color:
    case Blend::Luminosity: {
      // With zero alpha the reciprocal is set to 0. k is then 0 as well, so the blended term drops
      // out and only the other layer remains.
      const float isa = sa > 0 ? 1 / sa : 0, ida = da > 0 ? 1 / da : 0;
      const RGB s{src.r * isa, src.g * isa, src.b * isa}, d{dst.r * ida, dst.g * ida, dst.b * ida};
      RGB b;
      // Saturation is set before luminosity, because setSat would disturb a luminosity already
      // set.
      if (mode == Blend::Hue) b = setLum(setSat(s, sat(d)), lum(d));
      else if (mode == Blend::Saturation) b = setLum(setSat(d, sat(s)), lum(d));
      else if (mode == Blend::Color) b = setLum(s, lum(d));
      else b = setLum(d, lum(s));
      const float k = sa * da;
      // Source alone, backdrop alone, and the blended colour where both overlap, weighted by k.
      return {src.b * (1 - da) + dst.b * (1 - sa) + k * b.b, src.g * (1 - da) + dst.g * (1 - sa) + k * b.g,
              src.r * (1 - da) + dst.r * (1 - sa) + k * b.r, sa + da - k};
    }
    // The switch is an ordinary one, so this branch is compiled for every mode passed in, even
    // Xor. The final return in separable covers those without a formula there.
    default: {
      const float isa = sa > 0 ? 1 / sa : 0, ida = da > 0 ? 1 / da : 0, k = sa * da;
      auto ch = [&](float sc, float dc) {
        return sc * (1 - da) + dc * (1 - sa) + k * separable<mode>(sc * isa, dc * ida);
      };
      return {ch(src.b, dst.b), ch(src.g, dst.g), ch(src.r, dst.r), sa + da - k};
    }
  }
}

// Integer fast paths for the modes the effects use in bulk; rounding as mulDiv255.
template <Blend mode>
inline uint32_t blendInt(uint32_t s, uint32_t d) {
  // s is the constant colour and d the picture's pixel, both premultiplied.
  const unsigned sa = alphaOf(s), da = alphaOf(d);
  // f(channel value, shift of that channel in the word) for each of the four channels of p.
  auto each = [](uint32_t p, auto f) {
    return argb(f(alphaOf(p), 24), f(redOf(p), 16), f(greenOf(p), 8), f(blueOf(p), 0));
  };
  if constexpr (mode == Blend::SrcIn) {
    return each(s, [da](unsigned c, int) { return unsigned(mulDiv255(c, da)); });
  } else if constexpr (mode == Blend::DstIn) {
    return each(d, [sa](unsigned c, int) { return unsigned(mulDiv255(c, sa)); });
  } else if constexpr (mode == Blend::Modulate) {
    return each(s, [d](unsigned c, int sh) { return unsigned(mulDiv255(c, (d >> sh) & 0xFF)); });
  } else if constexpr (mode == Blend::SrcOver) {
    // This needs no clamp for premultiplied input: c is at most sa and the second term at most 255
    // - sa. With sa = c = 128 over a 255 channel the sum is 128 + 127 = 255.
    return each(s, [d, sa](unsigned c, int sh) { return c + mulDiv255((d >> sh) & 0xFF, 255 - sa); });
  } else if constexpr (mode == Blend::Plus) {
    return each(s, [d](unsigned c, int sh) { return std::min(255u, c + ((d >> sh) & 0xFF)); });
  } else if constexpr (mode == Blend::Multiply) {
    // Sc*Dc + Sc*(1-Da) + Dc*(1-Sa), alpha Sa + Da - Sa*Da, each product rounded once.
    const unsigned oa = sa + da - mulDiv255(sa, da);
    auto ch = [&](unsigned sc, unsigned dc) {
      // One rounding over the whole sum. With sc = 100, sa = 200, dc = 50, da = 100 it is (5000 +
      // 15500 + 2750 + 127) / 255 = 91.
      const unsigned v = (sc * dc + sc * (255 - da) + dc * (255 - sa) + 127) / 255;
      return std::min(v, oa);
    };
    return argb(oa, ch(redOf(s), redOf(d)), ch(greenOf(s), greenOf(d)), ch(blueOf(s), blueOf(d)));
  } else {
    // The remaining modes go through float and back. Unchanged bytes survive the trip, as 100 /
    // 255 * 255 rounds to 100 again.
    return fromF4(blendFloat<mode>(toF4(s), toF4(d)));
  }
}

template <Blend mode>
void blendPixels(const uint32_t* src, uint32_t* dst, size_t total, uint32_t s) {
  constexpr int kChunk = 16384;
  const int chunks = int((total + kChunk - 1) / kChunk);
  rtl::parallelFor(0, chunks, 4, [&](int c0, int c1) {
    const size_t from = size_t(c0) * kChunk, to = std::min(total, size_t(c1) * kChunk);
    // Each pixel depends only on its own index, so src and dst may be the same buffer and chunks
    // may run in any order.
    for (size_t i = from; i < to; ++i) dst[i] = blendInt<mode>(s, src[i]);
  });
}

void blendConstant(const uint32_t* src, uint32_t* dst, size_t total, Color color, Blend mode) {
  // Done once here, since the blend functions expect both sides premultiplied.
  const uint32_t s = premultiply(color);
  switch (mode) {
// The macro's uses read as a table.
// clang-format off
#define PV_BLEND_CASE(m) \
  case Blend::m: blendPixels<Blend::m>(src, dst, total, s); break;
    // Picks the mode once per picture, so each pixel loop is compiled for a single mode. A mode
    // without an entry here leaves dst unwritten.
    PV_BLEND_CASE(Clear) PV_BLEND_CASE(Src) PV_BLEND_CASE(Dst) PV_BLEND_CASE(SrcOver) PV_BLEND_CASE(DstOver)
    PV_BLEND_CASE(SrcIn) PV_BLEND_CASE(DstIn) PV_BLEND_CASE(SrcOut) PV_BLEND_CASE(DstOut) PV_BLEND_CASE(SrcATop)
    PV_BLEND_CASE(DstATop) PV_BLEND_CASE(Xor) PV_BLEND_CASE(Plus) PV_BLEND_CASE(Modulate) PV_BLEND_CASE(Screen)
    PV_BLEND_CASE(Overlay) PV_BLEND_CASE(Darken) PV_BLEND_CASE(Lighten) PV_BLEND_CASE(ColorDodge)
    PV_BLEND_CASE(ColorBurn) PV_BLEND_CASE(HardLight) PV_BLEND_CASE(SoftLight) PV_BLEND_CASE(Difference)
    PV_BLEND_CASE(Exclusion) PV_BLEND_CASE(Multiply) PV_BLEND_CASE(Hue) PV_BLEND_CASE(Saturation)
    PV_BLEND_CASE(Color) PV_BLEND_CASE(Luminosity)
#undef PV_BLEND_CASE
    // clang-format on
  }
}

void colorFilterPixels(const uint32_t* src, uint32_t* dst, int w, int h, const ColorFilter& cf) {
  const size_t total = size_t(w) * size_t(h);
  switch (cf.kind) {
    case ColorFilter::None:
      // A separate destination must still be filled, while std::copy does not allow the
      // destination to start inside the source range.
      if (src != dst) std::copy(src, src + total, dst);
      break;
    case ColorFilter::Matrix: matrixPixels(src, dst, w, h, cf.m); break;
    case ColorFilter::BlendColor: blendConstant(src, dst, total, cf.color, cf.mode); break;
  }
}

}  // namespace

// An invalid buffer is left alone without any report to the caller.
void colorMatrixInPlace(PixelBuffer& px, const std::array<float, 20>& m) {
  if (px.valid()) matrixPixels(px.data(), px.data(), px.width(), px.height(), m);
}

ImageRef colorMatrix(const Image& src, const std::array<float, 20>& m) {
  auto out = detail::sameSizeBuffer(src);
  if (!out) return nullptr;
  matrixPixels(src.data(), out->data(), src.width(), src.height(), m);
  // The finished pixels are moved into the image, so out must not be used after this.
  return Image::adopt(std::move(*out));
}

void applyColorFilterInPlace(PixelBuffer& px, const ColorFilter& cf) {
  if (px.valid()) colorFilterPixels(px.data(), px.data(), px.width(), px.height(), cf);
}

// Returns null when no output buffer can be had. Even a filter of kind None yields a new image,
// not src itself.
ImageRef applyColorFilter(const Image& src, const ColorFilter& cf) {
  auto out = detail::sameSizeBuffer(src);
  if (!out) return nullptr;
  colorFilterPixels(src.data(), out->data(), src.width(), src.height(), cf);
  return Image::adopt(std::move(*out));
}

}  // namespace gfx
