// Pictures sampled by hand for rotated nearest and bilinear draws (stamps), only inside the covered spans.
#include "canvas_state.h"

#include <emmintrin.h>

namespace gfx::detail {

// For each row of `area`, the columns [x0, x1) (relative to area.x) whose pixel centres map inside r.
void centreSpans(const InverseMap& im, const Rect& r, const IRect& area, std::vector<std::pair<int, int>>& spans) {
  spans.resize(size_t(area.h));
  for (int y = 0; y < area.h; ++y) {
    const double yc = area.y + y + 0.5;
    double lo = area.x, hi = area.right();  // X range (device) as reals: lo <= X < hi
    // Constraint: lower <= c0 + k * (X + 0.5) < upper.
    auto limit = [&](double c0, double k, double lower, double upper) {
      if (k == 0) {
        if (!(c0 >= lower && c0 < upper)) hi = lo;
        return;
      }
      double a = (lower - c0) / k - 0.5, b = (upper - c0) / k - 0.5;
      if (k > 0) {
        lo = std::max(lo, std::ceil(a));
        hi = std::min(hi, std::ceil(b));
      } else {
        lo = std::max(lo, std::floor(b) + 1);
        hi = std::min(hi, std::floor(a) + 1);
      }
    };
    limit(im.c * yc + im.tx, im.a, r.l, r.r);
    limit(im.d * yc + im.ty, im.b, r.t, r.b);
    const int x0 = int(std::clamp(lo, double(area.x), double(area.right()))) - area.x;
    const int x1 = int(std::clamp(hi, double(area.x), double(area.right()))) - area.x;
    spans[size_t(y)] = {x0, std::max(x0, x1)};
  }
}

namespace {

// Where the walk along row y of `area` starts (its pixel x0) in the picture, and its step per pixel, in
// 16.16 fixed point; bilinear taps are offset by half a texel so that the integer part is the top-left tap.
struct RowWalk {
  int64_t uFix, vFix, dU, dV;
};
inline RowWalk rowWalk(const InverseMap& im, const IRect& area, int x0, int y, bool linear) {
  const double yc = area.y + y + 0.5;
  const double off = linear ? 0.5 : 0.0;
  const double u0 = im.a * (area.x + x0 + 0.5) + im.c * yc + im.tx - off;
  const double v0 = im.b * (area.x + x0 + 0.5) + im.d * yc + im.ty - off;
  return {int64_t(std::floor(u0 * 65536.0)), int64_t(std::floor(v0 * 65536.0)), int64_t(std::llround(im.a * 65536.0)),
          int64_t(std::llround(im.b * 65536.0))};
}

}  // namespace

// Premultiplied pixels of the picture sampled at each device pixel of `area` (nearest or bilinear with
// 8-bit weights, edges clamped), optionally multiplied channel by channel with `tint`; zero outside the spans.
// pixman's own fetcher for rotated bilinear draws is its slow generic path; this one is several times faster.
void sampleArgb(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                const std::vector<std::pair<int, int>>* spans, uint32_t* out, size_t outStride, const uint32_t* tint) {
  const int imgW = img.width(), imgH = img.height();
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const __m128i tintV = tint ? _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(*tint)), zero) : zero;
  auto body = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* o = out + size_t(y) * outStride;
      int x0 = 0, x1 = area.w;
      if (spans) {
        x0 = (*spans)[size_t(y)].first, x1 = (*spans)[size_t(y)].second;
        std::fill(o, o + x0, 0u);
        std::fill(o + x1, o + area.w, 0u);
      }
      auto [uFix, vFix, dU, dV] = rowWalk(im, area, x0, y, linear);
      for (int x = x0; x < x1; ++x, uFix += dU, vFix += dV) {
        const int ix = int(uFix >> 16), iy = int(vFix >> 16);
        __m128i px;  // 16-bit lanes: b g r a
        if (!linear) {
          px = _mm_unpacklo_epi8(
              _mm_cvtsi32_si128(int(img.row(std::clamp(iy, 0, imgH - 1))[std::clamp(ix, 0, imgW - 1)])), zero);
        } else {
          __m128i top, bot;  // two horizontal neighbours each, 8 bytes
          if (unsigned(ix) < unsigned(imgW - 1) && unsigned(iy) < unsigned(imgH - 1)) {
            top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(img.row(iy) + ix));
            bot = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(img.row(iy + 1) + ix));
          } else {
            const int xa = std::clamp(ix, 0, imgW - 1), xb = std::clamp(ix + 1, 0, imgW - 1);
            const uint32_t* ra = img.row(std::clamp(iy, 0, imgH - 1));
            const uint32_t* rb = img.row(std::clamp(iy + 1, 0, imgH - 1));
            top = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ra[xa])), _mm_cvtsi32_si128(int(ra[xb])));
            bot = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(rb[xa])), _mm_cvtsi32_si128(int(rb[xb])));
          }
          const auto fx = int16_t((uFix >> 8) & 0xFF), fy = int16_t((vFix >> 8) & 0xFF);
          const __m128i wy0 = _mm_set1_epi16(int16_t(256 - fy)), wy1 = _mm_set1_epi16(fy);
          // Vertical blend of both columns at once, then horizontal.
          __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy1));
          v = _mm_srli_epi16(_mm_add_epi16(v, round), 8);
          const __m128i h = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(int16_t(256 - fx))),
                                          _mm_mullo_epi16(_mm_srli_si128(v, 8), _mm_set1_epi16(fx)));
          px = _mm_srli_epi16(_mm_add_epi16(h, round), 8);
        }
        if (tint) {
          // Exact rounded x*y/255 per channel.
          const __m128i t = _mm_add_epi16(_mm_mullo_epi16(px, tintV), round);
          px = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        }
        o[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
      }
    }
  };
  forRows(area.w, area.h, body);
}

// Alpha of the picture sampled at each device pixel of `area` (nearest or bilinear, edges clamped),
// zero outside the spans when given.
void sampleAlpha(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                 const std::vector<std::pair<int, int>>* spans, uint8_t* out, int stride) {
  const int imgW = img.width(), imgH = img.height();
  const uint8_t* base = reinterpret_cast<const uint8_t*>(img.data()) + 3;  // alpha byte of each word
  const size_t rowBytes = img.rowBytes();
  auto alphaAt = [&](int x, int y) { return unsigned(base[size_t(y) * rowBytes + size_t(x) * 4]); };
  auto body = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint8_t* o = out + size_t(y) * stride;
      int x0 = 0, x1 = area.w;
      if (spans) {
        x0 = (*spans)[size_t(y)].first, x1 = (*spans)[size_t(y)].second;
        std::memset(o, 0, size_t(x0));
        std::memset(o + x1, 0, size_t(area.w - x1));
      }
      auto [uFix, vFix, dU, dV] = rowWalk(im, area, x0, y, linear);
      for (int x = x0; x < x1; ++x, uFix += dU, vFix += dV) {
        const int ix = int(uFix >> 16), iy = int(vFix >> 16);
        if (!linear) {
          o[x] = uint8_t(alphaAt(std::clamp(ix, 0, imgW - 1), std::clamp(iy, 0, imgH - 1)));
          continue;
        }
        const unsigned fx = unsigned(uFix >> 8) & 0xFF, fy = unsigned(vFix >> 8) & 0xFF;
        unsigned a00, a01, a10, a11;
        if (unsigned(ix) < unsigned(imgW - 1) && unsigned(iy) < unsigned(imgH - 1)) {
          const uint8_t* q = base + size_t(iy) * rowBytes + size_t(ix) * 4;
          a00 = q[0], a01 = q[4], a10 = q[rowBytes], a11 = q[rowBytes + 4];
        } else {
          const int xa = std::clamp(ix, 0, imgW - 1), xb = std::clamp(ix + 1, 0, imgW - 1);
          const int ya = std::clamp(iy, 0, imgH - 1), yb = std::clamp(iy + 1, 0, imgH - 1);
          a00 = alphaAt(xa, ya), a01 = alphaAt(xb, ya), a10 = alphaAt(xa, yb), a11 = alphaAt(xb, yb);
        }
        const unsigned top = a00 * (256 - fx) + a01 * fx;
        const unsigned bot = a10 * (256 - fx) + a11 * fx;
        o[x] = uint8_t((top * (256 - fy) + bot * fy + 32768) >> 16);
      }
    }
  };
  forRows(area.w, area.h, body);
}

}  // namespace gfx::detail
