// The photograph every benchmark measures on: 12 megapixels, decoded once per process.
#pragma once
#include "gfx/image.h"

namespace bench {

// Leaves the process with a message when the photo cannot be read: timings of anything else would mislead.
const gfx::ImageRef& photo();
inline constexpr const char* kPhotoPath = PV_TESTDATA_DIR "/photos/digikam-lake-4032x3024.jpg";

}  // namespace bench
