// The relief of thick paint on a rendered stamp.
#include "effects/painting/stamp_paint.h"

#include <algorithm>

namespace effects {

void ApplyStampRelief(uint32_t* const* rows, int centre, int first, int last, int size, int strength) {
  const int radius = std::max(size / 2 + size / 4, 1);
  for (int y = first; y <= last; ++y) {
    uint32_t* row = rows[y];
    const uint32_t* up = rows[y - 1];
    const uint32_t* down = rows[y + 1];
    for (int x = first; x <= last; ++x) {
      const uint32_t p = row[x];
      const int a = int(p >> 24);
      if (a <= 5) continue;
      const int d = std::abs(x - centre) + std::abs(y - centre);
      // Past the radius f below would turn negative, and its square would bring the relief back.
      if (d >= radius) continue;
      const int dx = std::clamp(int(row[x + 1] >> 24) - int(row[x - 1] >> 24), -40, 40);
      const int dy = std::clamp(int(down[x] >> 24) - int(up[x] >> 24), -40, 40);
      // Positive where alpha rises rightwards or falls downwards, so the lower left flank is lit:
      // dx 40, dy -40 and strength 10 give 80.
      int L = ((dx - dy) * strength) / 10;
      L = (L * (a * a / 255)) / 255;
      const int f = 255 - (d * 255) / radius;
      L = (L * (f * f / 255)) / 255;
      L = std::clamp(L, -50, 50);
      if (L == 0) continue;
      uint32_t out = uint32_t(a) << 24;
      for (int shift = 0; shift <= 16; shift += 8) {
        int c = int((p >> shift) & 0xFF);
        // With L at most 50, c covers less than a tenth of its gap to alpha and cannot pass it.
        if (L > 0) c = std::clamp(c + ((a - c) * L) / 512, 0, 255);  // towards premultiplied white
        else c = (c * (255 - (-L) / 2)) >> 8;
        out |= uint32_t(c) << shift;
      }
      // Written in place: pixels shaded later read only the alpha of this one, which is unchanged.
      row[x] = out;
    }
  }
}

}  // namespace effects
