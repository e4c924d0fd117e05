// Reading and writing picture files: JPEG, PNG, WebP, GIF, TIFF and BMP in; JPEG, PNG and WebP out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace gfx::codec {

enum class Format { Jpeg, Png, WebP };

enum class DecodeStatus { Ok, TooLarge, Unreadable, Stopped };

// The decode budget. A picture of more pixels than this is refused from its header, before anything is
// allocated: 2^28 pixels (16384 x 16384, 1 GiB of pixels) stays well above the largest camera photos
// (150 MP) and below what the effects, which hold several copies, could work on.
inline constexpr uint64_t kMaxDecodePixels = uint64_t(1) << 28;
// All that one decode may allocate: the picture, a turned copy of it (orientation) and the
// libraries' own working memory (coefficients of progressive JPEG files, animation canvases).
inline constexpr uint64_t kMaxDecodeBytes = uint64_t(1) << 31;

struct DecodeLimits {
  DecodeLimits() = default;
  explicit DecodeLimits(uint64_t pixels) : maxPixels(pixels) {}
  uint64_t maxPixels = kMaxDecodePixels;  // a caller may ask for less (brushes), never for more
  // Asked now and then, from the decoding thread, with how far the pixels got (0..1); answering false
  // stops the decode, which then ends Stopped with nothing kept. A few bytes can declare a picture
  // that takes seconds to decode (lossless WebP codes a flat picture in no bits at all), so a window
  // decodes with this on a worker. JPEG, PNG and WebP report as they go; the other readers before
  // they allocate and once their pixels are in.
  std::function<bool(double done)> keepGoing;
};

struct Decoded {
  ImageRef image;  // premultiplied BGRA, upright (the file's orientation applied); null on failure
  DecodeStatus status = DecodeStatus::Unreadable;
  std::string message;  // names the file on failure
  // The size the header declares when a picture is refused for it (too large, or more than the file
  // could hold); 0 otherwise.
  int64_t declaredWidth = 0, declaredHeight = 0;
  explicit operator bool() const { return image != nullptr; }
};

// The format is told by the content's signature, never by the name. `name` only goes into messages.
// Every reader checks the declared size against the budget and against what the file's bytes could
// possibly encode before it allocates the picture.
Decoded decode(std::span<const uint8_t> bytes, std::string_view name, const DecodeLimits& limits = {});
Decoded decodeFile(const std::filesystem::path& file, const DecodeLimits& limits = {});

// Bytes of pixel buffers the readers have allocated on the calling thread since it started: the
// budget's own accounting, which lets a caller see that a refused file cost nothing.
uint64_t decoderBytesAllocated();

// quality: 0..100 for JPEG and WebP; for PNG the zlib level 0..9. No resolution marks are written.
// Memory that cannot be had, wherever in the encoder and on whichever thread, throws std::bad_alloc;
// the result is empty only for a picture the format cannot hold (no pixels, or a WebP side beyond
// 16383).
std::vector<uint8_t> encode(const Image& img, Format f, int quality);

// For tests: while one lives, the `failAt`-th buffer the encoders ask for (1 the first, on any thread)
// cannot be had, failing the way that buffer fails when memory runs out.
class EncodeFault {
public:
  explicit EncodeFault(int failAt);
  ~EncodeFault();
  EncodeFault(const EncodeFault&) = delete;
  EncodeFault& operator=(const EncodeFault&) = delete;
  bool happened() const;  // the failing buffer was asked for
};

// ".jpg", ".jpeg" -> Jpeg, ".png" -> Png, ".webp" -> WebP, case-insensitive; nullopt otherwise.
std::optional<Format> formatForExtension(std::string_view ext);

// The opening message for a picture whose buffer cannot be had.
inline std::string tooLargeMessage(std::string_view name) {
  return "Image too large for available memory: " + std::string(name);
}

// The message for a picture beyond the decode budget (or beyond the largest side a picture may have).
inline std::string tooLargeToOpenMessage(std::string_view name, int64_t w, int64_t h) {
  return "The picture is too large to open (" + std::to_string(w) + " x " + std::to_string(h) +
         "): " + std::string(name);
}

}  // namespace gfx::codec
