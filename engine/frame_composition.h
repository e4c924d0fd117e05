// A picture frame composed around a picture: the frame's opening found from its alpha, a coloured
// margin, and the frame drawn as a nine-patch. Scripts and the frame panel share it.
#pragma once
#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {

// Margins beyond this are taken as this: no frame needs more, and sizes stay far from the limits.
inline constexpr int kMaxFrameMargin = 2500;

// The frame's opening, a rectangle of frame pixels, found by walking
// out from the centre along its middle row and column to the first pixel of alpha 251 or more. A frame
// whose centre pixel is itself opaque has no opening: the centre pixel stands for it, never an inverted
// rectangle.
gfx::IRect frameOpening(const gfx::Image& frame);

// The picture inside `frame`: the picture grows by the frame's borders and twice `margin` (clamped to
// 0..kMaxFrameMargin), the margin is filled with `marginColour`, and the frame is stretched around it.
// Returns `image` itself when there is no frame or the composed picture would exceed the graphics
// layer's size limit (see frameCompositionSize); std::bad_alloc when memory is short.
gfx::ImageRef applyNinePatchFrame(const gfx::ImageRef& image, const gfx::ImageRef& frame, int margin,
                                  gfx::Color marginColor);

// Whether the frame has an opening of its own: false when its centre pixel belongs to the frame (a
// picture without a transparent middle), which frameOpening reduces to that one pixel.
bool frameHasOpening(const gfx::Image& frame);

// applyNinePatchFrame on the canvas a pictureW x pictureH picture would get: `image` is drawn at the
// same place at its own size, so a larger one is cut off under the frame and a smaller one leaves
// margin colour. Null instead of a picture when there is no frame or the canvas would be too large;
// std::bad_alloc when memory is short.
gfx::ImageRef applyNinePatchFrameOnCanvas(const gfx::ImageRef& image, int pictureW, int pictureH,
                                          const gfx::ImageRef& frame, int margin, gfx::Color marginColor);

// The document's two pictures framed alike, both on the result's canvas so that they stay the same
// size and aligned. Both null when the canvas would be too large, when a picture or the frame is
// missing, or when the frame has no opening; std::bad_alloc when memory is short. The document then
// keeps what it has.
struct FramedPictures {
  gfx::ImageRef result, source;
};
FramedPictures frameResultAndSource(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                    const gfx::ImageRef& frame, int margin, gfx::Color marginColor);

// The size applyNinePatchFrame makes, computed in 64 bits; false when it exceeds what a surface may be.
bool frameCompositionSize(int pictureW, int pictureH, const gfx::Image& frame, int margin, int* outW, int* outH);

}  // namespace engine
