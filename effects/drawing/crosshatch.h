#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Crosshatch: the photo as a grey pen-and-ink crosshatch drawing.
void applyCrosshatch(const engine::EffectRun& a);
extern const engine::EffectDescriptor kCrosshatchEffect;

// Smooth 0..1 ramp between edge0 and edge1; a hard step at edge0 when edge0 >= edge1.
float smoothStep(float edge0, float edge1, float x);
}  // namespace effects
