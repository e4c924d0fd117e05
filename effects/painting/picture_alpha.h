// Painting a picture that has transparency. The painters read colours, compare them and tint their
// strokes with them; read from premultiplied pixels, a half-transparent picture would look half as
// bright to them. So a painting made in place of the picture is made from the picture's own colours
// at full strength, and the picture's alpha is laid on the finished painting.
#pragma once
#include "engine/run_reporter.h"
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// Below this alpha a pixel of a picture with transparency counts as empty: no stroke starts there.
inline constexpr int kEmptyAlpha = 10;

// The picture with every pixel of alpha kEmptyAlpha or more at its straight colour and full alpha;
// fainter pixels stay as they are, so they still count as empty. The picture itself (no copy) when
// it has no such pixel below full alpha; nullptr only when memory is short.
gfx::ImageRef opaqueColors(const gfx::ImageRef& picture);

// Every pixel of `painting` (colour and alpha alike) times the alpha of the same pixel of `picture`:
// what was painted opaque shows through exactly as much as the picture did. Both have one size.
void layPictureAlphaOn(gfx::Surface& painting, const gfx::Image& picture);

// A picture of a painting in progress to show: its snapshot, made through the run's `report`, with the
// alpha of `picture` laid on when one is given (the painting will get it at the end). nullptr when
// memory is short; RunCancelled when the run ended meanwhile.
gfx::ImageRef paintingSoFar(const engine::RunReporter& report, const gfx::Surface& painting, const gfx::Image* picture);

}  // namespace effects
