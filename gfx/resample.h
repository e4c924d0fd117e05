// High-quality resizing of whole pictures (previews, thumbnails, the resize command).
#pragma once
#include "image.h"
#include "types.h"

namespace gfx {

// A w x h copy of `src` resampled with `s`; cubic samplings use a two-pass separable filter with 4 taps per
// axis at every scale (no prefilter when shrinking), edges clamped, colour never above alpha.
// nullptr when the size is not allowed.
ImageRef resize(const Image& src, int w, int h, Sampling s);

}  // namespace gfx
