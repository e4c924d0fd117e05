#include "pixel_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace gfx {

bool sizeAllowed(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  return uint64_t(w) * uint64_t(h) * 4 <= kMaxBytes;
}

void PixelBuffer::Free::operator()(uint32_t* p) const { std::free(p); }

std::optional<PixelBuffer> PixelBuffer::allocate(int w, int h, bool zeroed) {
  if (!sizeAllowed(w, h)) return std::nullopt;
  const size_t bytes = size_t(w) * size_t(h) * 4;
  // 64-byte alignment keeps rows friendly to vector loads; round the size up as aligned_alloc wants.
  void* p = std::aligned_alloc(64, (bytes + 63) & ~size_t(63));
  if (!p) return std::nullopt;
  if (zeroed) std::memset(p, 0, bytes);
  PixelBuffer b;
  b.px_.reset(static_cast<uint32_t*>(p));
  b.w_ = w;
  b.h_ = h;
  return b;
}

std::optional<PixelBuffer> PixelBuffer::clone() const {
  if (!valid()) return std::nullopt;
  auto b = allocate(w_, h_, false);
  if (b) std::memcpy(b->data(), data(), byteSize());
  return b;
}

}  // namespace gfx
