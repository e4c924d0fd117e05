// Colour finishing pass of the painting effects: saturation with an extra lift for dull colours,
// contrast around middle grey, skin tones spared, mixed back with the input.
#pragma once
#include "engine/effect_context.h"
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects {

// The pass's settings, each argument clamped and divided by 100.
struct VibranceSettings {
  float vibrance;     // -1..1: up to triple saturation for grey pixels, none for fully saturated ones
  float saturation;   // -1..1: 1 doubles saturation, -1 makes the pixel grey
  float contrast;     // -1..1: contrast around 0.5 scaled by 1 + 0.8 c
  float skinProtect;  // 0..1: removes up to 70 % of the saturation change at skin hues
  float mix;          // 0..1: share of the processed colour
  VibranceSettings(int vibrance, int saturation, int contrast, int skinProtect, int mix);
};

// One premultiplied pixel through the pass; alpha is kept.
uint32_t vibrancePixel(uint32_t px, const VibranceSettings& s);

// Replaces Dest's content with the processed image placed at (0, 0). `preview` is accepted and not
// consulted. Nothing happens to Dest when the image is missing or empty. With a run's context the rows
// are worked in its parallel loop.
void vibrancePop(const gfx::ImageRef& image, gfx::Surface* dest, int vibrance, int saturation, int contrast,
                 int skinProtect, int mix, bool preview, const engine::EffectContext* ctx = nullptr);

}  // namespace effects
