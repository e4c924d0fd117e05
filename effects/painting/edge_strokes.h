// Edge strokes: dark pencil-like strokes along the edges of a photo, laid over a finished painting
// so that its shapes read clearly again after smoothing.
#pragma once
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// Replaces the content of `surface` (of the source's size) with the stroke picture of `source`: short
// dark segments along its edges on opaque white, or on transparency when any source pixel is not opaque;
// the picture counts as going on beyond its border as its edge pixels do, so edges running out of it
// are stroked right up to the border.
// threshold <= 0 counts as 24, strength <= 0 as 60, tone is clamped to 0..255. Sources smaller than
// 3 x 3 leave the surface transparent.
void renderEdgeStrokes(const gfx::ImageRef& source, gfx::Surface* surface, int threshold, int tone, int strength);

// Blends the edge strokes of `source` over `dest`: blend 1 Darken, 2 Overlay, anything else Multiply,
// at opacity/100 (clamped to 0..100).
void edgeStrokeOverlay(const gfx::ImageRef& source, gfx::Surface* dest, int threshold, int tone, int strength,
                       int blend, int opacity);

}  // namespace effects
