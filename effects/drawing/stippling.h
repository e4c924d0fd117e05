#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Effect 201: the photo as black and white dots by Atkinson error diffusion.
void applyStippling(const engine::EffectRun& a);
// Effect 201, Stippling.
extern const engine::EffectDescriptor kStipplingEffect;
}  // namespace effects
