// Sobel gradients of a downscaled copy of the photo.
#include "effects/painting/gradient_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/painting/mip_levels.h"
#include "gfx/color.h"
#include "rtl/numbers.h"

namespace effects {

// Reduces a picture to a small grid of luma or red levels and stores a Sobel gradient per cell,
// which lookups reach by scaling picture coordinates down to the grid. The map is built once, then
// read. A lookup needs a non-empty map, as clamping to w - 1 has no valid cell when w is 0.
const GradientCell& GradientMap::at(int x, int y, int pictureW, int pictureH) const {
  // With pictureW 1000 and w 256, x = 999 gives cell 255; x = 1000 would give 256 and is held to
  // 255.
  const int gx = pictureW > 0 ? std::clamp(int(int64_t(x) * w / pictureW), 0, w - 1) : 0;
  const int gy = pictureH > 0 ? std::clamp(int(int64_t(y) * h / pictureH), 0, h - 1) : 0;
  return cells[size_t(gy) * size_t(w) + size_t(gx)];
}

GradientMap buildGradientMap(const gfx::ImageRef& picture, GradientChannel channel, float angleOffset) {
  GradientMap map;
  if (!picture || picture->width() <= 0 || picture->height() <= 0) return map;
  const int pictureW = picture->width(), pictureH = picture->height();
  const int gw = std::min(pictureW, 256);
  const int gh = std::max<int>(1, int(rtl::roundHalfEven(double(pictureH) * (double(gw) / double(pictureW)))));
  const gfx::ImageRef small = scaledWithMips(picture, gw, gh);
  if (!small) return map;
  std::vector<int> levels(size_t(gw) * size_t(gh));
  for (int y = 0; y < gh; ++y) {
    const uint32_t* row = small->row(y);
    for (int x = 0; x < gw; ++x) {
      const int r = gfx::redOf(row[x]), g = gfx::greenOf(row[x]), b = gfx::blueOf(row[x]);
      levels[size_t(y) * size_t(gw) + size_t(x)] = channel == GradientChannel::Red ? r
                                                                                   : gfx::lumaPercentTruncated(r, g, b);
    }
  }
  // Set only after the failure exits, so a failed build keeps w = h = 0.
  map.w = gw;
  map.h = gh;
  map.cells.assign(size_t(gw) * size_t(gh), GradientCell{});
  // sobelAt reads all neighbours unchecked, so border cells are skipped.
  for (int y = 1; y <= gh - 2; ++y)
    for (int x = 1; x <= gw - 2; ++x) {
      const SobelGradient g = sobelAt(levels, gw, x, y);
      GradientCell& c = map.cells[size_t(y) * size_t(gw) + size_t(x)];
      c.magnitude = g.magnitude();
      // atan2 points across the edge, towards higher levels; an offset of pi/2 turns it along the
      // edge. Flat inner cells get just the offset, with magnitude 0.
      c.angle = float(std::atan2(double(g.gy), double(g.gx))) + angleOffset;
    }
  return map;
}

}  // namespace effects
