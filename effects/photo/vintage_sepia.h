#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Vintage / Sepia: an old sepia print with grain and a darkened vignette.
void applyVintageSepia(const engine::EffectRun& a);
extern const engine::EffectDescriptor kVintageSepiaEffect;
}  // namespace effects
