#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 201: the photo as black and white dots by Atkinson error diffusion.
void ApplyStippling(const engine::TEffectArgs& a);
}  // namespace effects
