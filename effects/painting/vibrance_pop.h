// Colour finishing pass of the painting effects: saturation with an extra lift for dull colours,
// contrast around middle grey, skin tones spared, mixed back with the input.
#pragma once
#include "engine/effect_context.h"
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// The pass's settings in per cent, each clamped to its range; a field left out adds no change of its own.
struct VibranceSettings {
  int vibrance = 0;     // -100..100: up to triple saturation for grey pixels, none for fully saturated ones
  int saturation = 0;   // -100..100: 100 doubles saturation, -100 makes the pixel grey
  int contrast = 0;     // -100..100: contrast around middle grey scaled by 1 + 0.8 contrast / 100
  int skinProtect = 0;  // 0..100: removes up to 70 % of the saturation change at skin hues
  int mix = 100;        // 0..100: share of the processed colour
};

// One premultiplied pixel through the pass; alpha is kept.
uint32_t vibrancePixel(uint32_t px, const VibranceSettings& s);

// Replaces Dest's content with the processed image placed at (0, 0). Nothing happens to Dest when the
// image is empty; a missing image throws std::bad_alloc. With a run's context the rows are worked in its
// parallel loop.
void vibrancePop(const gfx::ImageRef& image, gfx::Surface* dest, const VibranceSettings& how,
                 const engine::EffectContext* ctx = nullptr);

}  // namespace effects
