#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Stippling: the photo as black and white dots by Atkinson error diffusion.
void applyStippling(const engine::EffectRun& a);
extern const engine::EffectDescriptor kStipplingEffect;
}  // namespace effects
