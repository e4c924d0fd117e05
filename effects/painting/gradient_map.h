// A small map of where and how strongly the photo's edges run, for painters that turn their stamps
// along them: at most 256 cells wide, each cell the Sobel gradient of a downscaled copy.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/image.h"

namespace effects {

struct GradientCell {
  float angle = 0;        // radians
  uint8_t magnitude = 0;  // |gx| + |gy|, at most 255
};

struct GradientMap {
  int w = 0, h = 0;  // cells; both at least 1 for any picture
  std::vector<GradientCell> cells;

  // The cell under picture pixel (x, y) of a pictureW x pictureH picture, clamped into the map.
  const GradientCell& at(int x, int y, int pictureW, int pictureH) const;
};

// The Sobel gradient at inner cell (x, y) of a grid of levels w cells wide, stored row by row.
struct SobelGradient {
  int gx = 0, gy = 0;
  uint8_t magnitude() const { return uint8_t(std::min(std::abs(gx) + std::abs(gy), 255)); }
};
inline SobelGradient sobelAt(const std::vector<int>& levels, int w, int x, int y) {
  auto l = [&](int cx, int cy) { return levels[size_t(cy) * size_t(w) + size_t(cx)]; };
  return {
      (l(x + 1, y - 1) + 2 * l(x + 1, y) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x - 1, y) + l(x - 1, y + 1)),
      (l(x - 1, y + 1) + 2 * l(x, y + 1) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x, y - 1) + l(x + 1, y - 1))};
}

enum class GradientChannel { Luma, Red };

// The map of a picture: w = min(W, 256), h = Round(H * w / W) but at least 1 (a strip far wider than
// high still gets one row). Each cell holds the Sobel gradient of the chosen channel (luma
// (30 R + 59 G + 11 B) div 100, or red) of the picture drawn at the map's size, its angle
// atan2(gy, gx) + `angleOffset`; the one-cell border stays 0. Empty (w = h = 0) for a missing picture
// or when memory is short.
GradientMap buildGradientMap(const gfx::ImageRef& picture, GradientChannel channel, float angleOffset);

}  // namespace effects
