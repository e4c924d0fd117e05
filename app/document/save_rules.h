// Saving the result picture: the encoder by extension, the name the save dialog proposes, and the write.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "gfx/codec.h"
#include "gfx/image.h"

namespace app {

inline constexpr int kJpegSaveQuality = 80;
inline constexpr int kWebPSaveQuality = 80;
// zlib level for PNG. The save runs on the main thread (and once per picture in a batch): for a 12 MP
// photo level 1 takes about 0.3 s against 0.75 s for level 6, for a file about a fifth larger. The
// picture is lossless either way, so the window's responsiveness wins.
inline constexpr int kPngSaveLevel = 1;

struct SaveEncoding {
  gfx::codec::Format format;
  int quality;  // JPEG and WebP quality, or the PNG zlib level
};

// The lower-cased extension of a file name, dot included, taken from the last '.' of the name
// ("scan.JPEG" -> ".jpeg", "noext" -> "").
std::string lowerExtension(const std::filesystem::path& file);

// ".jpg"/".jpeg" -> JPEG 80, ".png" -> PNG, ".webp" -> WebP 80, case-insensitive; any other extension,
// or none, gives nullopt with "Invalid extension" in *error.
std::optional<SaveEncoding> encodingForFile(const std::filesystem::path& file, std::string* error);

// What the save dialog starts with.
struct ProposedSave {
  std::filesystem::path folder;  // empty: leave the dialog's folder as it was
  std::string fileName;          // e.g. "photo_PV.png"
  int filterIndex;               // 1 = JPEG, 2 = PNG (1-based, as the dialog's filter list)
};

// The source's base name + "_PV" + its lower-cased extension (".bmp" becomes ".png") in the source's
// folder, with the JPEG filter for ".jpg"/".jpeg" and the PNG filter otherwise; for an empty source
// name (pasted or built-in picture) "Pictaverne_image.png" with the PNG filter and no folder.
// An extension that cannot be saved ("anim_PV.gif") is proposed all the same; saving it then fails
// with "Invalid extension".
ProposedSave proposeSaveName(const std::string& sourceFileName);

// Encodes by the extension, adds the 300-dpi mark (JPEG, PNG; WebP gets none) and writes the file through
// a temporary file in the same folder that replaces `file` only when complete, so a failed save never
// destroys an existing file. On failure returns false with a message in *error (the window shows
// "Error saving image: " followed by it); an unknown extension writes nothing.
bool encodeAndWrite(const gfx::Image& image, const std::filesystem::path& file, std::string* error);

}  // namespace app
