#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Orton filter: a sharp photo sandwiched with a blurred, brightened copy of itself for a dreamy glow.
void applyOrtonFilter(const engine::EffectRun& a);
extern const engine::EffectDescriptor kOrtonFilterEffect;
}  // namespace effects
