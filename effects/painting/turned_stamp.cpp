#include "effects/painting/turned_stamp.h"

#include <algorithm>

#include "effects/painting/mip_levels.h"

namespace effects {

PaintedBox paintedBoxOf(const gfx::ImageRef& stamp, int floor) {
  PaintedBox b;
  if (!stamp) return b;
  b.x0 = stamp->width(), b.y0 = stamp->height();
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x)
      if (gfx::alphaOf(row[x]) > floor) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  }
  if (b.x1 < 0) b = PaintedBox{};
  return b;
}

TurnedStamp::TurnedStamp(const std::vector<gfx::ImageRef>& mips, const PaintedBox& painted, float angle, float size) {
  half_ = size * 0.5f;
  cos_ = std::cos(angle);
  sin_ = std::sin(angle);
  if (mips.empty() || !(size > 0)) return;
  const gfx::ImageRef& level = nearestMip(mips, size / float(mips.front()->width()));
  level_ = level.get();
  w_ = level_->width();
  h_ = level_->height();
  k_ = float(w_) / size;
  if (painted.x1 < painted.x0) return;
  // The box shrinks with the level. Halving odd sides drops a column, so the level's scale is only
  // near f: margins of three pixels cover that, the halving's blocks and the filter's reach.
  const double f = double(w_) / double(mips.front()->width());
  bu0_ = painted.x0 * f - 3, bu1_ = (painted.x1 + 1) * f + 3;
  bv0_ = painted.y0 * f - 3, bv1_ = (painted.y1 + 1) * f + 3;
}

}  // namespace effects
