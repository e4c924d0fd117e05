// One-click photo enhancement: tone stretch through a gentle S-curve, blue-sky denoising, a
// saturation lift in the darker tones and local contrast that spares the highlights.
#pragma once
#include "gfx/image.h"

namespace engine {

// Returns a new enhanced picture of the same size, or `image` itself when it is null or empty; throws
// std::bad_alloc when a picture or table it needs cannot be had. Alpha is kept; colour stays at or
// below alpha. Same result for any number of workers.
gfx::ImageRef autoEnhanceImage(const gfx::ImageRef& image);

}  // namespace engine
