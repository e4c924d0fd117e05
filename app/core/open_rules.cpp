/*
 * Decides which file may become the picture and reads it. A drag is judged by extension alone, a
 * drop by extension and existence, and a command-line argument by existence, leaving its format to
 * the decoder. readPictureFile returns either a picture or a failure text that ends ready for the
 * file name to be appended.
 */
#include "app/core/open_rules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/core/save_rules.h"
#include "gfx/codec.h"

namespace app {

namespace {

bool isExistingFile(const std::filesystem::path& file) {
  std::error_code ec;
  // With an error code the call does not throw; a path that cannot be examined counts as no file.
  return std::filesystem::is_regular_file(file, ec);  // follows links; a folder is no picture
}

}  // namespace

bool isAcceptedDropExtension(const std::filesystem::path& file) {
  static constexpr std::array<std::string_view, 6> kAccepted = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tiff"};
  const std::string ext = lowerExtension(file);
  return std::find(kAccepted.begin(), kAccepted.end(), ext) != kAccepted.end();
}

bool dragCarriesAcceptedFile(const std::vector<std::filesystem::path>& files) {
  return std::any_of(files.begin(), files.end(), isAcceptedDropExtension);
}

std::optional<std::filesystem::path> pickDroppedFile(const std::vector<std::filesystem::path>& files) {
  // The first match in the given order wins: notes.txt, a.png, b.jpg gives a.png if it exists.
  for (const auto& file : files)
    if (isAcceptedDropExtension(file) && isExistingFile(file)) return file;
  return std::nullopt;
}

std::optional<std::filesystem::path> commandLinePicture(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments.front();
  // macOS may pass a "-psn" process number to a program it launches; that is no file name.
  if (first.rfind("-psn", 0) == 0 || !isExistingFile(first)) return std::nullopt;
  return std::filesystem::path(first);
}

PictureFile readPictureFile(const std::filesystem::path& file) {
  PictureFile read;
  gfx::codec::Decoded decoded = gfx::codec::decodeFile(file);
  if (!decoded) {
    read.failure = decoded.status == gfx::codec::DecodeStatus::TooLarge ? "Image too large for available memory: "
                                                                        : "Failed to load image: ";
    return read;
  }
  std::optional<gfx::PixelBuffer> copy = decoded.image->buffer().clone();
  const bool opaque = decoded.image->isOpaque();
  // Released only after the pixels are cloned and the opaque flag is read, as both come from this
  // image.
  decoded.image.reset();
  if (copy && copy->valid()) read.picture = gfx::Image::adopt(std::move(*copy), opaque);
  // A failed clone or adoption ends here, reported as lack of memory.
  if (!read.picture) read.failure = "Image too large for available memory: ";
  return read;
}

}  // namespace app
