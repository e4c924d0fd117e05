/*
 * Gives a picture the grain of a texture by shifting its colours with the texture's luma. The
 * texture is first reduced to a grid of rounded lumas and their mean. The relief then works out,
 * per column and per row, which two texels to blend, and moves visible pixels by the gap between
 * the mean and the blended luma. Applying it works on a separate surface, so the caller's image is
 * replaced only once the textured one exists.
 */
#include "engine/paper_texture.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "gfx/color.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace engine {

TextureLuma textureLumaMap(const gfx::Image* texture) {
  TextureLuma t;
  if (!texture || texture->width() <= 0 || texture->height() <= 0) return t;
  t.width = texture->width();
  t.height = texture->height();
  t.grid.assign(size_t(t.width) * size_t(t.height), 0);
  int64_t sum = 0;
  for (int y = 0; y < t.height; ++y) {
    const uint32_t* row = texture->row(y);
    int* out = &t.grid[size_t(y) * size_t(t.width)];
    for (int x = 0; x < t.width; ++x) {
      const uint32_t p = row[x];
      const double l = gfx::lumaRec601(p);
      out[x] = int(rtl::roundHalfEven(l));
      sum += out[x];
    }
  }
  t.mean = int(sum / (int64_t(t.width) * t.height));
  return t;
}

namespace {

// Where column (or row) i of the picture falls on the texture: two taps and the weight of the second.
struct Tap {
  int i0, i1;
  float f;
};

// Works out one axis ahead, so the pixel loop only looks its taps up. With size 4, scale 2, period
// 8 and offset 0, index 7 gives u = 3.5: taps 3 and 0 with weight 0.5, the second wrapping round
// so that neighbouring tiles blend into each other. The offset must be 0 or more, since a negative
// remainder would index before the grid.
std::vector<Tap> taps(int count, int offset, int64_t period, float scale, int size) {
  std::vector<Tap> t(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float u = float((int64_t(i) + offset) % period) / scale;
    const int64_t whole = int64_t(u);
    t[size_t(i)] = {int(whole % size), int((whole % size + 1) % size), u - float(whole)};
  }
  return t;
}

}  // namespace

void paperRelief(uint32_t* pixels, int width, int height, size_t stride, const TextureLuma& lum, double strength,
                 float scale, int offset) {
  if (!pixels || width <= 0 || height <= 0) return;
  if (!std::isfinite(scale) || scale <= 0) return;
  if (lum.width <= 0 || lum.height <= 0 || lum.grid.size() != size_t(lum.width) * size_t(lum.height)) return;
  const double k = strength / 100.0;
  // Periods are bounded so that huge scales cannot overflow; beyond the picture they never repeat anyway.
  auto period = [&](int size, int pictureSize) {
    // For a texture 100 wide on a picture 200 wide the cap is 301, while an offset below 100
    // reaches 199 + 99 = 298 at most.
    const double p = std::min(double(size) * scale, double(pictureSize) + double(size) + 1.0);
    const int64_t r = rtl::roundHalfEven(p);
    // A tiny scale can round to 0, and taps() takes a remainder by this value.
    return r < 1 ? int64_t(1) : r;
  };
  const std::vector<Tap> cols = taps(width, offset, period(lum.width, width), scale, lum.width);
  const std::vector<Tap> rows = taps(height, offset, period(lum.height, height), scale, lum.height);

  rtl::parallelFor(0, height, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* px = pixels + size_t(y) * stride;
      const Tap& ry = rows[size_t(y)];
      const int* g0 = &lum.grid[size_t(ry.i0) * size_t(lum.width)];
      const int* g1 = &lum.grid[size_t(ry.i1) * size_t(lum.width)];
      const double fy = ry.f;
      for (int x = 0; x < width; ++x) {
        const uint32_t p = px[x];
        const unsigned a = gfx::alphaOf(p);
        if (a == 0) continue;
        const Tap& cx = cols[size_t(x)];
        const double fx = cx.f;
        const double top = g0[cx.i0] * (1 - fx) + g0[cx.i1] * fx;
        const double bottom = g1[cx.i0] * (1 - fx) + g1[cx.i1] * fx;
        const double grain = double(rtl::roundHalfEven(top * (1 - fy) + bottom * fy));
        // Texture darker than its mean brightens the picture: at strength 50, mean 128 and grain
        // 100 give d = 14, so a channel of 90 under alpha 100 would reach 104 and is held at 100.
        const double d = k * (lum.mean - grain);
        // Stored colour is premultiplied: it may not rise above the pixel's alpha.
        auto shift = [&](unsigned c) {
          const int64_t v = rtl::roundHalfEven(double(c) + d);
          return uint32_t(std::clamp<int64_t>(v, 0, a));
        };
        px[x] = gfx::argb(a, shift(gfx::redOf(p)), shift(gfx::greenOf(p)), shift(gfx::blueOf(p)));
      }
    }
  });
}

void applyPaperTextureAt(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale, int offset) {
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  if (!std::isfinite(scale) || scale <= 0) return;
  const TextureLuma lum = textureLumaMap(&texture);
  if (lum.width == 0 || lum.height == 0) return;
  auto surface = gfx::Surface::makeFrom(*image);
  if (!surface) throw std::bad_alloc();
  paperRelief(surface->data(), surface->width(), surface->height(), size_t(surface->width()), lum, strength, scale,
              offset);
  gfx::ImageRef textured = surface->snapshot();
  if (!textured) throw std::bad_alloc();
  image = std::move(textured);
}

void applyPaperTexture(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale) {
  // Tested before the draw, which is bounded by the shorter side because one offset serves both
  // axes.
  if (!image || texture.width() <= 0 || texture.height() <= 0) return;
  const int offset = int(rtl::globalRandom().random(uint32_t(std::min(texture.width(), texture.height()))));
  applyPaperTextureAt(image, texture, strength, scale, offset);
}

}  // namespace engine
