// The built-in pictures and the families that make them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "resources/generators/toolbox.h"

namespace pv::gen {

// One picture, stored under one or more resource names (the current brush sheet starts as the
// default one; the default frame is one of the listed frames).
struct Asset {
  std::vector<std::string> names;
  std::function<Raster()> make;
};
using AssetList = std::vector<Asset>;

// The file an asset is written to: its resource name with '/' turned into '_', plus ".png".
std::string fileNameFor(const std::string& resourceName);

// Cold-press watercolour paper relief at (x, y) on a w x h tile (w and h multiples of 16), about
// zero mean and unit spread; shared by the paper textures and the watercolour textures.
float coldPressTooth(uint32_t seed, float x, float y, int w, int h);

void addBrushSheets(AssetList& out);         // brushes.cpp
void addStampAtlas(AssetList& out);          // stamp_atlas.cpp
void addBristleMasks(AssetList& out);        // masks.cpp
void addPaperTextures(AssetList& out);       // paper_textures.cpp
void addWatercolorTextures(AssetList& out);  // watercolor_textures.cpp
void addPencilTexture(AssetList& out);       // pencil_texture.cpp
void addFilmTexture(AssetList& out);         // film_texture.cpp
void addFrames(AssetList& out);              // frames.cpp
void addDefaultImage(AssetList& out);        // default_image.cpp

}  // namespace pv::gen
