#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Effect 200: the photo as a pure black and white ink drawing (adaptive threshold, edge lines,
// optional despeckling).
void applyBlackAndWhiteInk(const engine::EffectRun& a);
// Effect 200, Black & White.
extern const engine::EffectDescriptor kBlackAndWhiteInkEffect;
}  // namespace effects
