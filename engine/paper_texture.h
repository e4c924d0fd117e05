// Lays the relief of a paper or canvas texture over a picture.
#pragma once
#include <vector>

#include "gfx/image.h"

namespace engine {

// Luma grid [row][column] of a texture picture: Round(0.299 R + 0.587 G + 0.114 B).
struct TextureLuma {
  int width = 0, height = 0;
  std::vector<int> grid;  // row-major
  int mean = 128;
  int at(int row, int col) const { return grid[size_t(row) * size_t(width) + size_t(col)]; }
};
TextureLuma textureLumaMap(const gfx::Image* texture);

// Tiles the texture's luma over the picture from a random offset and shifts every visible pixel's
// colour by Strength/100 x (mean - texture). Scale 1 is the texture's own size. Replaces `image`.
// A scale of 0, below 0 or not finite leaves the picture alone.
void applyPaperTexture(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale);
// The same with a given offset instead of a random one (the random draw is the only difference).
void applyPaperTextureAt(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale, int offset);

}  // namespace engine
