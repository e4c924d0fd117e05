#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Effect 400: a sharp photo sandwiched with a blurred, brightened copy of itself for a dreamy glow.
void applyOrtonFilter(const engine::EffectRun& a);
// Effect 400, Orton filter.
extern const engine::EffectDescriptor kOrtonFilterEffect;
}  // namespace effects
