// Small helpers shared by the filter sources (not part of the public interface).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "image.h"
#include "pixel_buffer.h"

namespace gfx::detail {

// A fresh uninitialised w x h buffer; nullopt when memory is short.
inline std::optional<PixelBuffer> freshBuffer(int w, int h) { return PixelBuffer::allocate(w, h, false); }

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
