// Lays the relief of a paper or canvas texture over a picture.
#pragma once
#include <cstddef>
#include <cstdint>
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

// The relief itself, in place, on width x height premultiplied BGRA pixels whose rows lie `stride`
// pixels apart: the luma tiles the pixels from `offset` (on both axes), `scale` times its own size,
// and every visible pixel's colour moves by strength/100 x (mean - luma), kept within 0..alpha.
// `strength` is in percent and may be fractional (the texture panel's preview reads it as typed).
// Nothing changes for an empty luma or a scale of 0, below 0 or not finite.
void paperRelief(uint32_t* pixels, int width, int height, size_t stride, const TextureLuma& luma, double strength,
                 float scale, int offset);

// Tiles the texture's luma over the picture from a random offset and shifts every visible pixel's
// colour by Strength/100 x (mean - texture). Scale 1 is the texture's own size. Replaces `image`.
// A scale of 0, below 0 or not finite leaves the picture alone; std::bad_alloc, with `image` as it
// was, when the textured picture cannot be made.
void applyPaperTexture(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale);
// The same with a given offset instead of a random one (the random draw is the only difference).
void applyPaperTextureAt(gfx::ImageRef& image, const gfx::Image& texture, int strength, float scale, int offset);

}  // namespace engine
