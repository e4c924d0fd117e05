/*
 * Chooses which file a drop or a command line opens, and reads a picture file into a raster of its
 * own. The choosers share one existence test, which drag-over skips, so a drag can be accepted
 * whose drop then yields nothing. Reading decodes first and copies second under one progress
 * callback, and ends with exactly one of a picture, a failure text or the stopped flag.
 */
#include "app/document/open_rules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/document/save_rules.h"
#include "gfx/codec.h"

namespace app {

namespace {

bool isExistingFile(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload makes a missing or unreachable path answer false instead of throwing.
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
  for (const auto& file : files)
    if (isAcceptedDropExtension(file) && isExistingFile(file)) return file;
  return std::nullopt;
}

std::optional<std::filesystem::path> commandLinePicture(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string& first = arguments.front();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (first.rfind("-psn", 0) == 0 || !isExistingFile(first)) return std::nullopt;
  return std::filesystem::path(first);
}

namespace {

// The share of a read's progress that the decode takes; the copy takes the rest.
constexpr double kDecodeShare = 0.8;

// The copy of a decoded picture, a band of rows at a time so that a large one can be stopped; nullopt
// when memory is short or the caller stopped it.
std::optional<gfx::PixelBuffer> copyInBands(const gfx::PixelBuffer& from, const std::function<bool(double)>& keepGoing,
                                            bool& stopped) {
  std::optional<gfx::PixelBuffer> copy = gfx::PixelBuffer::allocate(from.width(), from.height(), false);
  if (!copy) return copy;
  constexpr int kBand = 256;
  const size_t rowBytes = from.rowBytes();
  for (int y = 0; y < from.height(); y += kBand) {
    const double done = double(y) / from.height();
    // Asked before each band, so 1.0 is never reported: with 1000 rows, y = 512 gives 0.8 + 0.2 *
    // 0.512 = 0.9024.
    if (keepGoing && !keepGoing(kDecodeShare + (1 - kDecodeShare) * done)) {
      stopped = true;
      return std::nullopt;
    }
    const int rows = std::min(kBand, from.height() - y);
    // One copy moves the whole band, which needs the rows of both buffers to lie back to back,
    // rowBytes apart.
    std::memcpy(copy->row(y), from.row(y), rowBytes * size_t(rows));
  }
  return copy;
}

}  // namespace

const char* readFailure(gfx::codec::DecodeStatus status) {
  return status == gfx::codec::DecodeStatus::TooLarge ? "Image too large for available memory: "
                                                      : "Failed to load image: ";
}

PictureFile readPictureFile(const std::filesystem::path& file, const std::function<bool(double done)>& keepGoing,
                            uint64_t maxPixels) {
  PictureFile read;
  gfx::codec::DecodeLimits limits(maxPixels);
  // Scales the decoder's progress into the first 0.8, so half decoded reports 0.4. Capturing by
  // reference holds because the decode ends before this function returns.
  if (keepGoing) limits.keepGoing = [&keepGoing](double done) { return keepGoing(kDecodeShare * done); };
  gfx::codec::Decoded decoded = gfx::codec::decodeFile(file, limits);
  if (decoded.status == gfx::codec::DecodeStatus::Stopped) {
    read.stopped = true;
    return read;
  }
  if (!decoded) {
    read.failure = readFailure(decoded.status);
    return read;
  }
  // An empty copy means either a stop or too little memory; read.stopped tells them apart below.
  std::optional<gfx::PixelBuffer> copy = copyInBands(decoded.image->buffer(), keepGoing, read.stopped);
  // Must be read before the reset, which lets the decoded image go.
  const bool opaque = decoded.image->isOpaque();
  decoded.image.reset();
  if (read.stopped) return read;
  if (copy && copy->valid()) read.picture = gfx::Image::adopt(std::move(*copy), opaque);
  if (!read.picture) read.failure = "Image too large for available memory: ";
  return read;
}

}  // namespace app
