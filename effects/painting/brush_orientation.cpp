// Principal axis of a stamp from the second moments of its alpha.
#include "effects/painting/brush_orientation.h"

#include <cmath>
#include <cstdint>

namespace effects {

float brushOrientation(const gfx::ImageRef& stamp) {
  if (!stamp || stamp->width() <= 0 || stamp->height() <= 0 || !stamp->data()) return 0.0f;
  const int w = stamp->width(), h = stamp->height();

  double mass = 0, sx = 0, sy = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < w; ++x) {
      const int32_t a = int32_t(gfx::alphaOf(row[x]));
      if (a == 0) continue;
      mass += a;
      sx += double(a * x);
      sy += double(a * y);
    }
  }
  if (mass < 1) return 0.0f;
  const double cx = sx / mass, cy = sy / mass;

  // The sums start at +0.0 so that a perfectly vertical bar comes out as +pi/2.
  double mu20 = 0, mu02 = 0, mu11 = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = stamp->row(y);
    const double dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const double a = double(gfx::alphaOf(row[x]));
      if (a == 0) continue;
      const double dx = x - cx;
      mu20 += a * dx * dx;
      mu02 += a * dy * dy;
      mu11 += a * dx * dy;
    }
  }
  return float(0.5 * std::atan2(2 * mu11, mu20 - mu02));
}

}  // namespace effects
