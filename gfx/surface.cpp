/*
 * Creates surfaces and moves pixels in and out of them. Pixels are cloned wherever both sides must
 * stay usable, and moved only when the surface gives them up. Block transfers clip to the surface,
 * then convert row by row to or from premultiplied BGRA.
 */
#include "surface.h"

#include <cstring>

namespace gfx {

std::unique_ptr<Surface> Surface::make(int w, int h) {
  auto buf = PixelBuffer::allocate(w, h, true);
  if (!buf) return nullptr;
  return std::make_unique<Surface>(std::move(*buf));
}

std::unique_ptr<Surface> Surface::makeFrom(const Image& img) {
  auto buf = img.buffer().clone();
  if (!buf) return nullptr;
  return std::make_unique<Surface>(std::move(*buf));
}

ImageRef Surface::snapshot() const {
  auto buf = px_.clone();
  if (!buf) return nullptr;
  return Image::adopt(std::move(*buf));
}

ImageRef Surface::takeImage() {
  PixelBuffer px = std::move(px_);
  // Moving takes the pointer but leaves the old width and height behind; the fresh buffer resets
  // them, so later block transfers find empty bounds and return false.
  px_ = PixelBuffer();
  if (!px.valid()) return nullptr;
  return Image::adopt(std::move(px));
}

bool Surface::writePixels(const void* src, size_t srcRowBytes, PixelLayout layout, int x, int y, int w, int h) {
  const IRect r = IRect{x, y, w, h}.intersect(bounds());
  if (r.empty() || !src) return false;
  for (int yy = r.y; yy < r.bottom(); ++yy) {
    // src holds the unclipped block, so clipped rows and columns are skipped: with x = -3 and y =
    // -2, reading starts 2 rows down and 3 pixels in.
    const auto* s = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src) + size_t(yy - y) * srcRowBytes) +
                    (r.x - x);
    convertRow(s, layout, row(yy) + r.x, PixelLayout::BGRA_Premul, size_t(r.w));
  }
  return true;
}

bool Surface::readPixels(void* dst, size_t dstRowBytes, PixelLayout layout, int x, int y, int w, int h) const {
  // A negative size means up to the edge: x = 30 on a surface 100 wide gives w = 70.
  if (w < 0) w = width() - x;
  if (h < 0) h = height() - y;
  const IRect r = IRect{x, y, w, h}.intersect(bounds());
  if (r.empty() || !dst) return false;
  for (int yy = r.y; yy < r.bottom(); ++yy) {
    auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + size_t(yy - y) * dstRowBytes) + (r.x - x);
    convertRow(row(yy) + r.x, PixelLayout::BGRA_Premul, d, layout, size_t(r.w));
  }
  return true;
}

}  // namespace gfx
