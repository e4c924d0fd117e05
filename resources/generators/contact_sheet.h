// Small versions of the pictures on one page, for looking at them all at once.
#pragma once
#include <vector>

#include "resources/generators/toolbox.h"

namespace pv::gen {

// Area-averaged copy that fits in box x box, transparent parts shown over a grey checkerboard; RGB.
Raster thumbnail(const Raster& r, int box);
// The thumbnails in rows on a dark page, each in a box of the largest thumbnail's size.
Raster contactSheet(const std::vector<Raster>& thumbs);

}  // namespace pv::gen
