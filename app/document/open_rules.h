// Which dropped file or command-line argument the main window opens.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "gfx/codec.h"
#include "gfx/image.h"

namespace app {

// The busy claim of a picture being opened (decoded on a worker; see DocumentCommands) and its name.
inline constexpr const char* kOpenRunName = "Opening picture";
inline constexpr engine::RunClaim kOpenClaim{engine::RunKind::Open, kOpenRunName};

// The extensions a drop accepts, compared after lower-casing: .jpg .jpeg .png .bmp .gif .tiff
// (the open dialog also offers .webp; drops do not, nor a short .tif).
bool isAcceptedDropExtension(const std::filesystem::path& file);

// Drag-over: true when at least one name has an accepted extension (existence is not tested yet).
bool dragCarriesAcceptedFile(const std::vector<std::filesystem::path>& files);

// Drop: the first name, in order, with an accepted extension that names an existing file (links
// followed); nullopt when none qualifies, which the window reports to nobody.
std::optional<std::filesystem::path> pickDroppedFile(const std::vector<std::filesystem::path>& files);

// The picture named on the command line: the first argument (program name excluded) unless it starts
// with "-psn" (case-sensitive; a session argument some launchers add) or names no existing file.
std::optional<std::filesystem::path> commandLinePicture(const std::vector<std::string>& arguments);

// A picture file read for the document: decoded, then copied into a raster of the document's own so that
// the decoder's is let go at once. A picture that decodes but cannot be had a second time is too large to
// work on. `failure` is null when `picture` was read, else the start of the message the window shows
// before the file's name. `keepGoing`, when given, hears how far the read got (0..1) and stops it by
// answering false: nothing is read then, and `stopped` is set.
struct PictureFile {
  gfx::ImageRef picture;
  const char* failure = nullptr;
  bool stopped = false;
};
PictureFile readPictureFile(const std::filesystem::path& file, const std::function<bool(double done)>& keepGoing = {},
                            uint64_t maxPixels = gfx::codec::kMaxDecodePixels);
// The start of the message, before the file's name, for a picture file that did not decode.
const char* readFailure(gfx::codec::DecodeStatus status);

// The largest picture a texture or frame file may hold: 64 MP, far beyond any paper or frame, and read
// on the main thread in a fraction of a second even when a few bytes declare it.
inline constexpr uint64_t kMaxDecorationPixels = uint64_t(1) << 26;

}  // namespace app
