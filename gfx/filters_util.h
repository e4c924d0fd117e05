// Small helpers shared by the filter sources (not part of the public interface).
#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "image.h"
#include "pixel_buffer.h"

namespace gfx::detail {

// Asks for 2 MB pages on the whole 2 MB blocks inside [p, p + bytes) before they are first touched: a 12 MP
// picture then costs two dozen page faults instead of twelve thousand, and column-wise access stops
// missing the TLB on every row.
inline void adviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

// A fresh uninitialised w x h buffer; nullopt when memory is short.
inline std::optional<PixelBuffer> freshBuffer(int w, int h) {
  auto buf = PixelBuffer::allocate(w, h, false);
  if (buf) adviseHugePages(buf->data(), buf->byteSize());
  return buf;
}

inline std::optional<PixelBuffer> sameSizeBuffer(const Image& src) { return freshBuffer(src.width(), src.height()); }

inline std::optional<PixelBuffer> copyPixels(const Image& src) {
  auto buf = sameSizeBuffer(src);
  if (buf && src.data()) std::memcpy(buf->data(), src.data(), src.buffer().byteSize());
  return buf;
}

inline ImageRef copyImage(const Image& src) {
  auto buf = copyPixels(src);
  if (!buf) return nullptr;
  return Image::adopt(std::move(*buf));
}

// Rows per parallel task for simple row loops: big enough to amortise scheduling, small enough to balance.
constexpr int kRowGrain = 16;

}  // namespace gfx::detail
