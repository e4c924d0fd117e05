// Shared pieces of the picture readers and writers; not part of the public interface.
#pragma once
#include <algorithm>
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

// A declared size beyond the largest side or the caller's budget.
inline Decoded tooLargeToOpen(std::string_view name, int64_t w, int64_t h) {
  Decoded d;
  d.status = DecodeStatus::TooLarge;
  d.message = tooLargeToOpenMessage(name, w, h);
  d.declaredWidth = w;
  d.declaredHeight = h;
  return d;
}

inline Decoded stopped(std::string_view name) {
  Decoded d;
  d.status = DecodeStatus::Stopped;
  d.message = "Stopped reading picture " + std::string(name);
  return d;
}

// The caller's answer to how far a decode got; true when nobody asks.
inline bool keepGoing(const DecodeLimits& limits, double done) { return !limits.keepGoing || limits.keepGoing(done); }

// A header whose size the rest of the file cannot possibly fill: damaged, or made to cost memory.
inline Decoded tooShortFor(std::string_view name, int64_t w, int64_t h) {
  Decoded d = unreadable(name, "the file is far too short for the " + std::to_string(w) + " x " + std::to_string(h) +
                                   " picture its header declares");
  d.declaredWidth = w;
  d.declaredHeight = h;
  return d;
}

// True when a declared w x h (both above 0) may be allocated under the limits.
inline bool withinLimits(int64_t w, int64_t h, const DecodeLimits& limits) {
  if (w > kMaxSide || h > kMaxSide) return false;
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  return pixels <= std::min(limits.maxPixels, kMaxDecodePixels) && sizeAllowed(int(w), int(h));
}

// The most bytes a deflate stream of n bytes can inflate to: a length/distance pair takes at least two
// bits and gives at most 258 bytes.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Some formats leave pixels uncoded for nothing (the skipped runs of RLE bitmaps, a GIF screen beyond
// its frame). Up to this many they are free; a larger picture must code at least a sixteenth of them.
constexpr uint64_t kFreeFillPixels = uint64_t(1) << 24;
inline bool fillPlausible(uint64_t area, uint64_t coded) { return area <= kFreeFillPixels || area / 16 <= coded; }

// Adds to the calling thread's count of decoder allocations (see decoderBytesAllocated).
void countAllocation(uint64_t bytes);

inline Decoded success(PixelBuffer&& px, bool opaque) {
  Decoded d;
  d.image = Image::adopt(std::move(px), opaque);
  d.status = d.image ? DecodeStatus::Ok : DecodeStatus::Unreadable;
  return d;
}

// Allocation for a decoder, counted: nullopt when the size is over the limits or memory is short.
inline std::optional<PixelBuffer> allocateFor(int64_t w, int64_t h, bool zeroed) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  auto px = PixelBuffer::allocate(int(w), int(h), zeroed);
  if (px) countAllocation(px->byteSize());
  return px;
}

Decoded decodeJpeg(Bytes bytes, std::string_view name, const DecodeLimits& limits);
Decoded decodePng(Bytes bytes, std::string_view name, const DecodeLimits& limits);
Decoded decodeWebP(Bytes bytes, std::string_view name, const DecodeLimits& limits);
Decoded decodeGif(Bytes bytes, std::string_view name, const DecodeLimits& limits);
Decoded decodeTiff(Bytes bytes, std::string_view name, const DecodeLimits& limits);
Decoded decodeBmp(Bytes bytes, std::string_view name, const DecodeLimits& limits);

// True when a live EncodeFault fails this encoder buffer; the caller then fails as it would without memory.
bool encodeBufferFails();

std::vector<uint8_t> encodeJpeg(const Image& img, int quality);
// The same in bands of `bandRows` rows (a multiple of 16) coded side by side; 0 codes in one pass.
std::vector<uint8_t> encodeJpeg(const Image& img, int quality, int bandRows);
std::vector<uint8_t> encodePng(const Image& img, int level);
std::vector<uint8_t> encodeWebP(const Image& img, int quality);

// Orientation (1..8) from the payload of a JPEG APP1 segment (starting "Exif\0\0"); 1 when absent or broken.
int exifOrientation(Bytes app1);
// Orientation (1..8) from an Exif block as PNG (eXIf) and WebP (EXIF) hold it: the TIFF structure itself,
// with or without the "Exif\0\0" a JPEG segment starts with; 1 when absent or broken.
int exifBlockOrientation(Bytes exif);
// Turns/mirrors a decoded picture so that it shows upright; returns the input for orientation 1 or
// invalid values, nullopt when the turned copy cannot be allocated.
std::optional<PixelBuffer> applyOrientation(PixelBuffer&& px, int orientation);

// Premultiplies straight BGRA words in place.
void premultiplyRows(PixelBuffer& px);

}  // namespace gfx::codec::detail
