// The built-in pictures (brush sheets, stamp atlas, masks, textures, frames, start-up picture),
// decoded from the asset bundle on first use and shared as immutable images; the user's brush files
// packed into a brush sheet; the frame and texture lists of the tool panels.
#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paper_texture.h"
#include "engine/run_state.h"
#include "gfx/image.h"

namespace engine {

struct NamedImage {
  std::string name;
  gfx::ImageRef image;       // null when the bundle lacks the built-in picture, or when memory was short
  bool memoryShort = false;  // the bundle holds the picture, but memory was too short to decode it
};
using NamedImageList = std::vector<NamedImage>;

class AssetRepository {
public:
  static AssetRepository& instance();

  // The built-in picture with that resource name ("PencilTexture", "DefaultImage", "FrameList/3");
  // null when missing. A missing picture is not remembered, so a bundle opened later still serves it.
  gfx::ImageRef image(std::string_view name);
  // image() for a run that cannot go on without the picture: std::bad_alloc instead of null when the
  // bundle holds it but memory was too short to decode it.
  gfx::ImageRef neededImage(std::string_view name);

  // The brush sheet in use ("Brushes"): the sheet last chosen for a brush-stamp painter or loaded
  // from the user's files.
  gfx::ImageRef brushes();
  void setBrushes(gfx::ImageRef sheet);

  // Replaces a picture (tests, and the user's choices that the repository keeps).
  void put(std::string_view name, gfx::ImageRef img);
  // Drops a decoded picture, so that its next use decodes it afresh (tests of a first use).
  void forget(std::string_view name);

  // The frame to apply: the built-in "Frame" until the user chooses another.
  gfx::ImageRef frame();
  void setFrame(gfx::ImageRef img);

  // The frames ("1".."8") and paper textures ("Canvas", "Paper", "Impasto", "watercolor",
  // "cardboard", "fabric") offered by the panels, built-in ones first, then the user's in the order
  // added. The user's stay until the program ends. Copies, so callers may hold them while others add.
  // Every built-in one keeps its place: one that memory could not decode is marked memoryShort and
  // decoded again by the next call.
  NamedImageList frameList();
  NamedImageList textureList();
  void appendFrame(std::string name, gfx::ImageRef img);
  void appendTexture(std::string name, gfx::ImageRef img);

  // The luma grid of "WatercolorTexture", computed on first use. Empty when the texture is missing.
  const TextureLuma& watercolorTexturePixels();

private:
  gfx::ImageRef decoded(std::string_view name, bool needed);
  template <size_t count>
  NamedImageList listed(const std::array<const char*, count>& builtIn, std::string_view folder,
                        const NamedImageList& users);

  std::mutex mutex_;
  std::map<std::string, gfx::ImageRef, std::less<>> cache_;
  gfx::ImageRef brushes_;
  NamedImageList userFrames_;
  NamedImageList userTextures_;
  std::once_flag lumaOnce_;
  TextureLuma watercolorLuma_;
};

// What the window needs to know after loading the user's brushes.
struct BrushLoadResult {
  int count = 0;        // brushes on the new sheet; 0 when nothing was stored
  std::string error;    // for the user: "Error loading custom brushes" when count is 0, else empty
  std::string detail;   // for the log: why, naming the archive or file where there is one
  gfx::ImageRef sheet;  // the packed sheet; null when count is 0
};

inline constexpr const char* kBrushLoadError = "Error loading custom brushes";
// The name the busy message gives a brush load, and its busy claim.
inline constexpr const char* kBrushLoadName = "Loading custom brushes";
inline constexpr RunClaim kBrushLoadClaim{RunKind::BrushLoad, kBrushLoadName};
// Zip entries and picture files above this are refused without being read: no brush needs it, and
// it keeps an archive from making us inflate gigabytes.
inline constexpr size_t kMaxBrushFileBytes = size_t(64) << 20;
// A brush is drawn into a 256-pixel cell: a picture more than 16 cells wide and high gives the cell
// nothing more. Larger ones are refused from their header, before their pixels are decoded.
inline constexpr uint64_t kMaxBrushPixels = uint64_t(4096) * 4096;
// All the brush pictures of one load together: about sixteen of the largest. Pictures beyond it are
// skipped undecoded, so that a small archive of many pictures cannot keep the decoder busy for minutes.
inline constexpr uint64_t kMaxBrushLoadPixels = kMaxBrushPixels * 16;
// A brush archive: at most this many entries (a sheet holds 1016 cells; a pack may carry a few other
// files), and at most this much inflated in all.
inline constexpr size_t kMaxBrushArchiveEntries = 4096;
inline constexpr uint64_t kMaxBrushArchiveBytes = uint64_t(512) << 20;

// Called before each file and archive entry with how much of the load is done (0..1); it may leave
// the load by throwing RunCancelled.
using BrushLoadStep = std::function<void(double done)>;

// Packs the PNG files and the ".png" entries of ".zip" archives (extensions in any case; archives in
// their own order) into a new brush sheet, installing nothing. Pictures that do not decode, or are
// too large (alone or beyond the load's total), are skipped. An archive that cannot be opened or read,
// or more pictures than a sheet can hold, fail the whole load. Throws nothing but the step's RunCancelled.
BrushLoadResult packBrushFiles(const std::vector<std::filesystem::path>& files, const BrushLoadStep& step);

// packBrushFiles on the calling thread, then the sheet becomes `Brushes`. On failure or with no
// brushes, `Brushes` is left as it was. Never throws.
BrushLoadResult loadBrushesToRepository(const std::vector<std::filesystem::path>& files);

// Computes the watercolour texture's luma grid now rather than at its first use.
void loadTextures();
// Round(0.299 R + 0.587 G + 0.114 B) of "WatercolorTexture", [row][column], as the watercolor effect reads it.
const TextureLuma& watercolorTexturePixels();

}  // namespace engine
