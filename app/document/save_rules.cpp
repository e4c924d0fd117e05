/*
 * Maps a file's extension to an encoder and its setting, proposes the name for a save and carries
 * the save out. encodeAndWrite runs straight through: pick the encoding, encode in memory, add the
 * DPI marks, then hand the finished bytes to the atomic write. A step that fails returns before
 * the next, so the disk is touched by the last one alone. No state is kept between calls.
 */
#include "app/document/save_rules.h"

#include <new>
#include <span>
#include <string_view>

#include "app/document/dpi_marks.h"
#include "rtl/atomic_file.h"

namespace app {

namespace {

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Changes only A to Z, whatever the locale, so the bytes of a multi-byte character pass through as
// they are.
std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The name without its last extension ("archive.tar.gz" -> "archive.tar").
std::string baseName(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string lowerExtension(const std::filesystem::path& file) {
  // Not path::extension(): it gives nothing for a name such as ".png", which still ends in ".png".
  const std::string name = file.filename().string();
  // Only the file name is searched, so a dot in a folder does not count: "v1.2/scan" has no
  // extension.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : asciiLower(name.substr(dot));
}

std::optional<SaveEncoding> encodingForFile(const std::filesystem::path& file, std::string* error) {
  const std::string ext = lowerExtension(file);
  if (ext == ".jpg" || ext == ".jpeg") return SaveEncoding{gfx::codec::Format::Jpeg, kJpegSaveQuality};
  if (ext == ".png") return SaveEncoding{gfx::codec::Format::Png, kPngSaveLevel};
  if (ext == ".webp") return SaveEncoding{gfx::codec::Format::WebP, kWebPSaveQuality};
  setError(error, "Invalid extension");
  return std::nullopt;
}

ProposedSave proposeSaveName(const std::string& sourceFileName) {
  if (sourceFileName.empty()) return {{}, "Pictaverne_image.png", 2};
  const std::filesystem::path source(sourceFileName);
  std::string ext = lowerExtension(source);
  if (ext == ".bmp") ext = ".png";  // no bitmap encoder: the lossless choice
  const bool jpeg = ext == ".jpg" || ext == ".jpeg";
  // "photos/Scan.BMP" gives the folder "photos", the name "Scan_PV.png" and filter 2; the base
  // name keeps its case.
  return {source.parent_path(), baseName(source) + "_PV" + ext, jpeg ? 1 : 2};
}

bool encodeAndWrite(const gfx::Image& image, const std::filesystem::path& file, std::string* error) {
  const auto encoding = encodingForFile(file, error);
  if (!encoding) return false;
  std::vector<uint8_t> bytes;
  try {
    bytes = gfx::codec::encode(image, encoding->format, encoding->quality);
    if (bytes.empty()) {
      setError(error, "The picture could not be encoded");
      return false;
    }
    // Marked in memory before anything is written, so the file appears once, complete and marked.
    if (encoding->format == gfx::codec::Format::Jpeg) bytes = addJpegDpiMarks(std::move(bytes));
    if (encoding->format == gfx::codec::Format::Png) bytes = addPngDpiMarks(std::move(bytes));
  } catch (const std::bad_alloc&) {
    // The try covers encoding and marking, so running out of memory in either ends as an ordinary
    // failed save with a message.
    setError(error, "Not enough memory");
    return false;
  }
  return rtl::writeFileAtomically(file, std::span<const uint8_t>(bytes), error);
}

}  // namespace app
