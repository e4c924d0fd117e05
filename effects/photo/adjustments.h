#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/paint.h"

namespace effects {
// Adjustments: basic photo correction: structure (local contrast), brightness, contrast, saturation,
// then blur or sharpening.
void applyAdjustments(const engine::EffectRun& a);
extern const engine::EffectDescriptor kAdjustmentsEffect;

// The finishing chain of the adjustments, also used by the colour look-up tables: one colour matrix
// (contrast, then brightness, then saturation around the 0.213/0.715/0.072 weights), then a Gaussian
// blur when blurSharpen < 50 or a 3x3 sharpening when it is above 50.
//   brightness: added to the colour translation (full scale = 1); contrast, saturation: factors (1 = none).
gfx::ImageFilter adjustmentFilterChain(float brightness, float contrast, float saturation, int blurSharpen,
                                       gfx::Tile blurTile);
}  // namespace effects
