#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Effect 402: an old sepia print with grain and a darkened vignette.
void applyVintageSepia(const engine::EffectRun& a);
// Effect 402, Vintage / Sepia.
extern const engine::EffectDescriptor kVintageSepiaEffect;
}  // namespace effects
