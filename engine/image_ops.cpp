/*
 * Copies, turns, resizes and sharpens pictures. Turning and resizing return a new picture, while
 * the region copy and the sharpening write into the caller's surface, and both prepare their
 * pixels elsewhere before touching it.
 */
#include "engine/image_ops.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/filters.h"
#include "gfx/resample.h"

namespace engine {

void copyImageRegionToBitmap(const gfx::Image* image, gfx::Surface* bitmap, int x, int y) {
  if (!image || !bitmap || bitmap->width() == 0 || bitmap->height() == 0) return;
  int w = bitmap->width(), h = bitmap->height();
  // 64-bit: a start far to the right or below must not wrap around.
  const int64_t right = std::min<int64_t>(int64_t(x) + w, image->width());
  const int64_t bottom = std::min<int64_t>(int64_t(y) + h, image->height());
  // Only the right and bottom are cut: x = 90 with a 50 wide bitmap and a 100 wide picture leaves
  // w = 10, while x = -10 keeps w = 50, its first 10 columns lying outside the picture.
  if (right - x <= 0 || bottom - y <= 0) return;
  w = int(right - x);
  h = int(bottom - y);
  // Zeroed so that pixels outside the picture stay transparent.
  std::vector<uint32_t> block(size_t(w) * size_t(h), 0);
  if (!image->readPixels(block.data(), size_t(w) * 4, gfx::PixelLayout::BGRA_Premul, x, y, w, h)) return;
  for (int row = 0; row < h; ++row) std::memcpy(bitmap->row(row), &block[size_t(row) * size_t(w)], size_t(w) * 4);
}

gfx::ImageRef rotateImage90(const gfx::ImageRef& image, bool clockwise) {
  if (!image) return nullptr;
  const int w = image->width(), h = image->height();
  auto out = gfx::PixelBuffer::allocate(h, w, false);
  if (!out) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = image->row(y);
    for (int x = 0; x < w; ++x) {
      // In a picture 3 wide and 2 high, the top-left pixel goes to row 0, column 1 clockwise and
      // to row 2, column 0 the other way.
      if (clockwise) out->row(x)[h - 1 - y] = src[x];
      else out->row(w - 1 - x)[y] = src[x];
    }
  }
  return gfx::Image::adopt(std::move(*out), image->isOpaque());
}

gfx::ImageRef scaleImage(const gfx::ImageRef& image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return nullptr;
  gfx::ImageRef scaled = gfx::resize(*image, width, height, gfx::Sampling::mitchell());
  if (!scaled) throw std::bad_alloc();
  return scaled;
}

void sharpenSurface(const gfx::Image* source, gfx::Surface* surface, int amount) {
  if (!surface) return;
  gfx::ImageRef own;
  if (!source) {
    // The local reference keeps the snapshot alive, since the source is only a raw pointer to it.
    own = surface->snapshot();
    source = own.get();
  }
  // A pass that cannot get its pictures throws: skipped, it would leave another picture than asked for.
  if (!source) throw std::bad_alloc();
  const float a = float(std::clamp(amount, 0, 100)) / 100.0f;
  // The weights add up to 1, so flat areas keep their colour: amount 50 gives a centre of 3 and
  // four neighbours of -0.5.
  const std::array<float, 9> kernel{0, -a, 0, -a, 1 + 4 * a, -a, 0, -a, 0};
  const gfx::ImageRef sharp = gfx::convolve3x3(*source, kernel, 1, 0, 1, 1, gfx::Tile::Clamp, false);
  if (!sharp) throw std::bad_alloc();
  // Clear to transparent, then the sharpened picture over it: a copy where they overlap.
  const int w = std::min(surface->width(), sharp->width()), h = std::min(surface->height(), sharp->height());
  for (int y = 0; y < surface->height(); ++y) {
    uint32_t* row = surface->row(y);
    std::memset(row, 0, surface->rowBytes());
    if (y < h) std::memcpy(row, sharp->row(y), size_t(w) * 4);
  }
}

}  // namespace engine
