#pragma once
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/image.h"

namespace effects {

// The paper grain the washes of Watercolor 2 take on: the red channel of the built-in watercolour
// texture, 1024 x 768 bytes kept column by column (cell [x][y] at x * 768 + y).
struct WatercolorGrid {
  static constexpr int kWidth = 1024, kHeight = 768;
  std::vector<uint8_t> cells;
  int mean = 128;
  bool ready = false;

  // How much the paper lightens or darkens a wash at (a, b): about +-75 around the texture's mean,
  // 0 without a texture. a and b are never negative.
  int term(int a, int b) const {
    if (!ready) return 0;
    return ((mean - int(cells[size_t(a % 1023) * kHeight + size_t(b % 767)])) * 75) / 255;
  }
};

// Builds the grid from a texture picture; not ready when there is none or it is empty. Cells the
// picture does not reach are 128.
WatercolorGrid loadWatercolorGrid(const gfx::Image* texture);

// Watercolor 2: the photo as flat washes of similar colour grown from random seeds.
void applyWatercolor2(const engine::EffectRun& a);
extern const engine::EffectDescriptor kWatercolor2Effect;

}  // namespace effects
