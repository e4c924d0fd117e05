// Drop shadow and filter chains.
#include <algorithm>
#include <array>
#include <cmath>

#include "filters.h"
#include "filters_util.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx {

// The shadow is the picture's alpha blurred with transparency beyond the edges, tinted with the colour and
// moved by (dx, dy); the picture is then drawn over it. Blurring happens on a frame enlarged by the offset
// so that shadow cast from just outside the output (content near the far edge) is not lost. A fractional
// offset is a bilinear shift of the blurred alpha (an integer offset is an exact copy).
ImageRef dropShadow(const Image& src, float dx, float dy, float sigmaX, float sigmaY, Color color) {
  const int w = src.width(), h = src.height();
  if (!std::isfinite(dx) || !std::isfinite(dy)) return detail::copyImage(src);
  // Offsets beyond the picture leave no shadow inside it.
  dx = std::clamp(dx, -float(w), float(w));
  dy = std::clamp(dy, -float(h), float(h));
  const int mx = int(std::ceil(std::fabs(dx))) + 1, my = int(std::ceil(std::fabs(dy))) + 1;
  const int fw = w + 2 * mx, fh = h + 2 * my;
  auto frame = detail::freshBuffer(fw, fh);
  auto out = detail::sameSizeBuffer(src);
  if (!frame || !out) return nullptr;

  // The frame holds the picture's alpha (colour 0) with a transparent margin.
  rtl::parallelFor(0, fh, detail::kRowGrain, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* f = frame->row(y);
      const int sy = y - my;
      if (sy < 0 || sy >= h) {
        std::fill(f, f + fw, 0u);
        continue;
      }
      const uint32_t* s = src.row(sy);
      std::fill(f, f + mx, 0u);
      for (int x = 0; x < w; ++x) f[mx + x] = s[x] & 0xFF000000u;
      std::fill(f + mx + w, f + fw, 0u);
    }
  });
  blurInPlace(*frame, sigmaX, sigmaY, Tile::Decal);

  // Output pixel (x, y) shows the blurred alpha at frame position (x + mx - dx, y + my - dy).
  const float fx = float(mx) - dx, fy = float(my) - dy;
  const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
  const float tx = fx - float(ix), ty = fy - float(iy);
  // Bilinear weights in 1/256ths; they sum to 65536 exactly.
  const unsigned wx1 = unsigned(std::lrint(tx * 256)), wx0 = 256 - wx1;
  const unsigned wy1 = unsigned(std::lrint(ty * 256)), wy0 = 256 - wy1;
  // The tinted shadow pixel for every blurred alpha.
  const uint32_t tint = premultiply(color);
  std::array<uint32_t, 256> shade;
  for (unsigned a = 0; a < 256; ++a)
    shade[a] = argb(mulDiv255(alphaOf(tint), a), mulDiv255(redOf(tint), a), mulDiv255(greenOf(tint), a),
                    mulDiv255(blueOf(tint), a));

  rtl::parallelFor(0, h, detail::kRowGrain, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // ix, iy >= 0 and ix + 1 + w <= fw (likewise for rows), so both taps stay inside the frame.
      const uint32_t* f0 = frame->row(y + iy) + ix;
      const uint32_t* f1 = frame->row(y + iy + 1) + ix;
      const uint32_t* s = src.row(y);
      uint32_t* o = out->row(y);
      for (int x = 0; x < w; ++x) {
        const uint32_t p = s[x];
        const unsigned pa = alphaOf(p);
        if (pa == 255) {
          o[x] = p;
          continue;
        }
        const unsigned top = (f0[x] >> 24) * wx0 + (f0[x + 1] >> 24) * wx1;
        const unsigned bottom = (f1[x] >> 24) * wx0 + (f1[x + 1] >> 24) * wx1;
        const uint32_t sh = shade[(top * wy0 + bottom * wy1 + 32768) >> 16];
        // Picture over shadow.
        const unsigned inv = 255 - pa;
        o[x] = pa == 0 ? sh
                       : p + argb(mulDiv255(alphaOf(sh), inv), mulDiv255(redOf(sh), inv), mulDiv255(greenOf(sh), inv),
                                  mulDiv255(blueOf(sh), inv));
      }
    }
  });
  return Image::adopt(std::move(*out));
}

ImageRef applyImageFilter(const Image& src, const ImageFilter& f) {
  ImageRef cur;
  for (const auto& s : f.steps) {
    const Image& in = cur ? *cur : src;
    ImageRef next;
    switch (s.kind) {
      case ImageFilter::Step::ColorFilt: next = applyColorFilter(in, s.cf); break;
      case ImageFilter::Step::Blur: next = blur(in, s.sx, s.sy, s.tile); break;
      case ImageFilter::Step::Convolve3x3:
        next = convolve3x3(in, s.k, s.gain, s.bias, s.ox, s.oy, s.tile, s.convolveAlpha);
        break;
      case ImageFilter::Step::DropShadow: next = dropShadow(in, s.dx, s.dy, s.sx, s.sy, s.shadow); break;
    }
    if (!next) return nullptr;
    cur = std::move(next);
  }
  return cur ? cur : detail::copyImage(src);
}

}  // namespace gfx
