#include "effects/painting/stamp_compositing.h"

#include <algorithm>
#include <cstdint>

#include "rtl/parallel.h"

namespace effects {

namespace {
// Reliefs of a radius whose square reaches this many pixels are shaded on the workers.
constexpr int64_t kParallelReliefPixels = 96 * 96;
}  // namespace

void applyImpastoRelief(uint32_t* const* rows, int centre, int size, int strength, int first, int last,
                        const gfx::IRect* keep) {
  const int radius = std::max(size / 2 + size / 4, 1);
  const int x0 = keep ? std::max(first, keep->x) : first, x1 = keep ? std::min(last, keep->right() - 1) : last;
  const auto shadeRow = [&](int y) {
    uint32_t* row = rows[y];
    const uint32_t* up = rows[y - 1];
    const uint32_t* down = rows[y + 1];
    const int reach = radius - 1 - std::abs(y - centre);
    for (int x = std::max(x0, centre - reach); x <= std::min(x1, centre + reach); ++x) {
      const uint32_t p = row[x];
      const int a = gfx::alphaOf(p);
      if (a <= 5) continue;
      const int d = std::abs(x - centre) + std::abs(y - centre);
      const int dx = std::clamp(gfx::alphaOf(row[x + 1]) - gfx::alphaOf(row[x - 1]), -40, 40);
      const int dy = std::clamp(gfx::alphaOf(down[x]) - gfx::alphaOf(up[x]), -40, 40);
      int shade = ((dx - dy) * strength) / 10;
      shade = (shade * (a * a / 255)) / 255;
      const int f = 255 - (d * 255) / radius;
      shade = (shade * (f * f / 255)) / 255;
      shade = std::clamp(shade, -50, 50);
      if (shade == 0) continue;
      int ch[3] = {gfx::redOf(p), gfx::greenOf(p), gfx::blueOf(p)};
      for (int& c : ch) {
        if (shade > 0) c = std::clamp(c + ((a - c) * shade) / 512, 0, 255);
        else c = (c * (255 - (-shade) / 2)) >> 8;
      }
      row[x] = gfx::argb(unsigned(a), unsigned(ch[0]), unsigned(ch[1]), unsigned(ch[2]));
    }
  };
  // Only the diamond within `radius` of the centre is shaded.
  int y0 = std::max(first, centre - radius + 1), y1 = std::min(last, centre + radius - 1);
  if (keep) y0 = std::max(y0, keep->y), y1 = std::min(y1, keep->bottom() - 1);
  if (int64_t(radius) * radius < kParallelReliefPixels) {
    for (int y = y0; y <= y1; ++y) shadeRow(y);
    return;
  }
  // A large one on the workers: rows of one parity, then the others. A row reads the alpha of the
  // rows next to it, which the shading keeps but must not be writing meanwhile.
  for (int start = y0; start <= std::min(y0 + 1, y1); ++start)
    rtl::parallelFor(0, (y1 - start) / 2 + 1, 8, [&](int lo, int hi) {
      for (int k = lo; k < hi; ++k) shadeRow(start + 2 * k);
    });
}

}  // namespace effects
