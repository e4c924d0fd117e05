// Reading and writing picture files: JPEG, PNG, WebP, GIF, TIFF and BMP in; JPEG, PNG and WebP out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace gfx::codec {

enum class Format { Jpeg, Png, WebP };

enum class DecodeStatus { Ok, TooLarge, Unreadable };

struct Decoded {
  ImageRef image;  // premultiplied BGRA, upright (JPEG orientation applied); null on failure
  DecodeStatus status = DecodeStatus::Unreadable;
  std::string message;  // names the file on failure
  explicit operator bool() const { return image != nullptr; }
};

// The format is told by the content's signature, never by the name. `name` only goes into messages.
Decoded decode(std::span<const uint8_t> bytes, std::string_view name);
Decoded decodeFile(const std::filesystem::path& file);

// quality: 0..100 for JPEG and WebP; for PNG the zlib level 0..9. Empty result on failure.
// No resolution marks are written.
std::vector<uint8_t> encode(const Image& img, Format f, int quality);

// ".jpg", ".jpeg" -> Jpeg, ".png" -> Png, ".webp" -> WebP, case-insensitive; nullopt otherwise.
std::optional<Format> formatForExtension(std::string_view ext);

// The opening message for a picture whose buffer cannot be had.
inline std::string tooLargeMessage(std::string_view name) {
  return "Image too large for available memory: " + std::string(name);
}

}  // namespace gfx::codec
