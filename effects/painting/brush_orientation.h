// The direction in which a brush stamp is elongated, so that stroke painters can turn its long axis
// along the stroke they want.
#pragma once
#include "gfx/image.h"

namespace effects {

// Angle in radians (-pi/2 .. pi/2) of the principal axis of the stamp's alpha, in the picture's own
// axes (x right, y down: positive turns clockwise on screen, as the canvas rotation does).
// 0 for a missing or fully transparent stamp. Reads only alpha; safe from any thread.
float brushOrientation(const gfx::ImageRef& stamp);

}  // namespace effects
