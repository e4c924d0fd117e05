// Small picture operations shared by effects, commands and panels.
#pragma once
#include <cstdint>

#include "gfx/image.h"
#include "gfx/surface.h"

namespace engine {

inline uint8_t clampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : uint8_t(value); }

// Copies the picture's rectangle at (x, y) of the bitmap's size into the bitmap's top-left corner;
// parts outside the picture arrive transparent, bitmap pixels beyond the copied block keep theirs.
void copyImageRegionToBitmap(const gfx::Image* image, gfx::Surface* bitmap, int x, int y);

// An exact quarter turn; null when the picture is missing. Throws std::bad_alloc when the turned
// picture cannot be had.
gfx::ImageRef rotateImage90(const gfx::ImageRef& image, bool clockwise);

// The picture stretched to width x height with cubic resampling (aspect ratio not kept); null when the
// picture is missing or a side is 0 or less. Throws std::bad_alloc when the new picture cannot be had
// (a side beyond the largest included).
gfx::ImageRef scaleImage(const gfx::ImageRef& image, int width, int height);

// Redraws the surface as the source (or its own picture when source is null) sharpened by a 3x3
// kernel of strength amount/100 (clamped to 0..100); alpha is not sharpened.
// Throws std::bad_alloc when its pictures cannot be had.
void sharpenSurface(const gfx::Image* source, gfx::Surface* surface, int amount);

}  // namespace engine
