/*
 * Builds immutable pictures and copies pixels into and out of them. copyOf and subset fill a fresh
 * buffer row by row and hand it to adopt, which constructs the picture with a new id, so a copy
 * never shares its source's id. Stored pixels are premultiplied BGRA; convertRow translates on the
 * way in for copyOf and on the way out for readPixels.
 */
#include "image.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "pixel.h"

namespace gfx {

uint64_t nextUniqueId() {
  static std::atomic<uint64_t> counter{0};
  // Relaxed order is enough, since the atomic add alone keeps ids distinct; the + 1 makes the
  // first id 1.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

IRect IRect::intersect(const IRect& o) const {
  const int l = std::max(x, o.x), t = std::max(y, o.y);
  // Summing in 64 bits keeps x + w from wrapping. The smaller edge is then narrowed, so at least
  // one rectangle has to end within int range, as a picture's bounds do.
  const int r = std::min(int64_t(x) + w, int64_t(o.x) + o.w);
  const int b = std::min(int64_t(y) + h, int64_t(o.y) + o.h);
  if (r <= l || b <= t) return {l, t, 0, 0};
  return {l, t, r - l, b - t};
}

std::optional<Matrix> Matrix::inverted() const {
  const double det = double(a) * d - double(b) * c;
  // isfinite also turns away NaN. With a = 2, d = 4, b = c = 0, tx = 6 and ty = 8, det is 8 and
  // the inverse scales by 0.5 and 0.25 and moves by -3 and -2.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return Matrix{float(ia), float(ib), float(ic), float(id), float(-(ia * tx + ic * ty)), float(-(ib * tx + id * ty))};
}

void convertRow(const uint32_t* src, PixelLayout from, uint32_t* dst, PixelLayout to, size_t count) {
  if (from == to) {
    std::memmove(dst, src, count * 4);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = src[i];
    // First to our native premultiplied BGRA ...
    if (from == PixelLayout::RGBA_Premul) p = swapRedBlue(p);
    else if (from == PixelLayout::BGRA_Unpremul) p = premultiply(p);
    // ... then to the target layout.
    if (to == PixelLayout::RGBA_Premul) p = swapRedBlue(p);
    else if (to == PixelLayout::BGRA_Unpremul) p = unpremultiply(p);
    dst[i] = p;
  }
}

Image::Image(PixelBuffer&& px, bool opaque) : px_(std::move(px)), id_(nextUniqueId()), opaque_(opaque) {}

ImageRef Image::adopt(PixelBuffer&& buffer, bool opaque) {
  if (!buffer.valid()) return nullptr;
  return std::make_shared<const Image>(std::move(buffer), opaque);
}

ImageRef Image::copyOf(const void* px, int w, int h, size_t rowBytes, PixelLayout layout) {
  auto buf = PixelBuffer::allocate(w, h, false);
  if (!buf || !px) return nullptr;
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(px) + size_t(y) * rowBytes);
    convertRow(s, layout, buf->row(y), PixelLayout::BGRA_Premul, size_t(w));
  }
  return adopt(std::move(*buf));
}

bool Image::readPixels(void* dst, size_t dstRowBytes, PixelLayout layout, int x, int y, int w, int h) const {
  // An x past the right edge makes w negative here, which intersect turns into an empty rectangle
  // and so a false return.
  if (w < 0) w = width() - x;
  if (h < 0) h = height() - y;
  const IRect want{x, y, w, h};
  const IRect r = want.intersect(bounds());
  if (r.empty() || !dst) return false;
  for (int yy = r.y; yy < r.bottom(); ++yy) {
    // Offsets count from the requested corner: with x = -2 and w = 4, r.x is 0 and writing starts
    // two pixels into the dst row.
    auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + size_t(yy - y) * dstRowBytes) + (r.x - x);
    convertRow(row(yy) + r.x, PixelLayout::BGRA_Premul, d, layout, size_t(r.w));
  }
  return true;
}

ImageRef Image::subset(IRect want) const {
  const IRect r = want.intersect(bounds());
  if (r.empty()) return nullptr;
  auto buf = PixelBuffer::allocate(r.w, r.h, false);
  if (!buf) return nullptr;
  for (int yy = 0; yy < r.h; ++yy) std::memcpy(buf->row(yy), row(r.y + yy) + r.x, size_t(r.w) * 4);
  return adopt(std::move(*buf), opaque_);
}

size_t Image::countTransparent(size_t stopAfter) const {
  if (opaque_) return 0;
  size_t n = 0;
  for (int y = 0; y < height(); ++y) {
    const uint32_t* r = row(y);
    for (int x = 0; x < width(); ++x) {
      if ((r[x] >> 24) != 255 && ++n >= stopAfter) return n;
    }
  }
  return n;
}

}  // namespace gfx
