// One picture blended over another with an opacity and a blend mode.
#pragma once
#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {

// `overlay` (stretched to base's size with cubic resampling B = C = 1/3 when the sizes differ) drawn over
// `base` with `opacity` (0..1) and `mode`. Returns `base` itself when either picture is missing; throws
// std::bad_alloc when a picture it needs cannot be had.
gfx::ImageRef blendImages(const gfx::ImageRef& base, const gfx::ImageRef& overlay, float opacity, gfx::Blend mode);

// `overlay` at its own pixel size from base's top-left corner (cut at base's edges, or covering only part
// of it) drawn over `base` with `opacity` and `mode`; the picture keeps base's size. Null when either
// picture is missing; throws std::bad_alloc when a picture it needs cannot be had.
gfx::ImageRef overlayImage(const gfx::ImageRef& base, const gfx::ImageRef& overlay, float opacity, gfx::Blend mode);

}  // namespace engine
