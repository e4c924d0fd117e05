// Pictures drawn much smaller than they are: a chain of halved copies, so that a small stamp or map
// is sampled from a copy near its own size instead of skipping most of the original's pixels.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// The picture at half its size (each side halved, at least 1), every pixel the mean of its 2 x 2 block
// (edge pixels of odd sides averaged with what exists). Null for a missing picture.
gfx::ImageRef halfSize(const gfx::ImageRef& image);
// The same halving of a w x h picture given by its rows (a raster still being painted), into a new
// raster. Null when the raster cannot be had or the picture is empty.
std::unique_ptr<gfx::Surface> halfSizeOfRows(const uint32_t* const* rows, int w, int h);

// The picture followed by its halvings down to 1 x 1; std::bad_alloc when a halving cannot be made.
std::vector<gfx::ImageRef> mipLevels(const gfx::ImageRef& image);

// The level nearest to drawing the first level `scale` times its size (scale < 1 shrinks):
// level round(log2(1 / scale)), clamped to the chain. Null for an empty chain.
const gfx::ImageRef& nearestMip(const std::vector<gfx::ImageRef>& levels, float scale);

// The picture drawn into a w x h raster the way a shrinking draw with linear filtering and the
// nearest halved copy makes it. Null when the raster cannot be had.
gfx::ImageRef scaledWithMips(const gfx::ImageRef& image, int w, int h);

}  // namespace effects
