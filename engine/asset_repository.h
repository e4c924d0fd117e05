// The built-in pictures (brush sheets, stamp atlas, masks, textures, frames, start-up picture),
// decoded from the asset bundle on first use and shared as immutable images.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "gfx/image.h"

namespace engine {

class AssetRepository {
public:
  static AssetRepository& instance();

  // The built-in picture with that resource name ("PencilTexture", "FrameList/3"); null when missing.
  gfx::ImageRef image(std::string_view name);

  // The brush sheet in use ("Brushes"): the sheet last chosen for a brush-stamp painter or loaded
  // from the user's files.
  gfx::ImageRef brushes();
  void setBrushes(gfx::ImageRef sheet);

  // Replaces a picture (tests, and the user's choices that the repository keeps).
  void put(std::string_view name, gfx::ImageRef img);

private:
  std::mutex mutex_;
  std::map<std::string, gfx::ImageRef, std::less<>> cache_;
  gfx::ImageRef brushes_;
};

}  // namespace engine
