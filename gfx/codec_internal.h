// Shared pieces of the picture readers and writers; not part of the public interface.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"
#include "pixel_buffer.h"

namespace gfx::codec::detail {

using Bytes = std::span<const uint8_t>;

inline Decoded unreadable(std::string_view name, std::string_view reason) {
  Decoded d;
  d.status = DecodeStatus::Unreadable;
  d.message = "Cannot read picture " + std::string(name) + ": " + std::string(reason);
  return d;
}

inline Decoded tooLarge(std::string_view name) {
  Decoded d;
  d.status = DecodeStatus::TooLarge;
  d.message = tooLargeMessage(name);
  return d;
}

inline Decoded success(PixelBuffer&& px, bool opaque) {
  Decoded d;
  d.image = Image::adopt(std::move(px), opaque);
  d.status = d.image ? DecodeStatus::Ok : DecodeStatus::Unreadable;
  return d;
}

// Allocation for a decoder: nullopt when the size is over the limits or memory is short.
inline std::optional<PixelBuffer> allocateFor(int64_t w, int64_t h, bool zeroed) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  return PixelBuffer::allocate(int(w), int(h), zeroed);
}

Decoded decodeJpeg(Bytes bytes, std::string_view name);
Decoded decodePng(Bytes bytes, std::string_view name);
Decoded decodeWebP(Bytes bytes, std::string_view name);
Decoded decodeGif(Bytes bytes, std::string_view name);
Decoded decodeTiff(Bytes bytes, std::string_view name);
Decoded decodeBmp(Bytes bytes, std::string_view name);

std::vector<uint8_t> encodeJpeg(const Image& img, int quality);
std::vector<uint8_t> encodePng(const Image& img, int level);
std::vector<uint8_t> encodeWebP(const Image& img, int quality);

// Orientation (1..8) from the payload of a JPEG APP1 segment (starting "Exif\0\0"); 1 when absent or broken.
int exifOrientation(Bytes app1);
// Turns/mirrors a decoded picture so that it shows upright; returns the input for orientation 1 or
// invalid values, nullopt when the turned copy cannot be allocated.
std::optional<PixelBuffer> applyOrientation(PixelBuffer&& px, int orientation);

// Premultiplies straight BGRA words in place.
void premultiplyRows(PixelBuffer& px);

}  // namespace gfx::codec::detail
