// An 8-bit coverage mask over a device rectangle: what paths, strokes and glyphs rasterise to.
#pragma once
#include <cstdint>
#include <vector>

#include "types.h"

namespace gfx {

struct CoverageMask {
  IRect bounds;             // device pixels covered by the mask
  std::vector<uint8_t> a8;  // bounds.w * bounds.h values, row after row
  bool empty() const { return bounds.empty(); }
  uint8_t at(int x, int y) const { return a8[size_t(y - bounds.y) * size_t(bounds.w) + size_t(x - bounds.x)]; }
};

}  // namespace gfx
