// Edge strokes: dark pencil-like strokes along the edges of a photo, laid over a finished painting
// so that its shapes read clearly again after smoothing.
#pragma once
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// How the strokes are drawn.
struct EdgeStrokes {
  int threshold = 24;  // the weakest edge magnitude stroked; <= 0 counts as 24
  int tone = 150;      // 0..255 (clamped): above 150 the strokes darken more, below less
  int strength = 60;   // length and darkness of the strokes; <= 0 counts as 60
};

// The strokes laid over a picture.
struct EdgeOverlay {
  EdgeStrokes strokes;
  int blend = 0;      // 1 Darken, 2 Overlay, anything else Multiply
  int opacity = 100;  // per cent, clamped to 0..100
};

// Replaces the content of `surface` (of the source's size) with the stroke picture of `source`: short
// dark segments along its edges on opaque white, or on transparency when any source pixel is not opaque;
// the picture counts as going on beyond its border as its edge pixels do, so edges running out of it
// are stroked right up to the border. Sources smaller than 3 x 3 leave the surface transparent.
void renderEdgeStrokes(const gfx::ImageRef& source, gfx::Surface* surface, const EdgeStrokes& how);

// Blends the edge strokes of `source` over `dest`.
void edgeStrokeOverlay(const gfx::ImageRef& source, gfx::Surface* dest, const EdgeOverlay& how);

}  // namespace effects
