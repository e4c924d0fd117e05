#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Black & White: the photo as a pure black and white ink drawing (adaptive threshold, edge lines,
// optional despeckling).
void applyBlackAndWhiteInk(const engine::EffectRun& a);
extern const engine::EffectDescriptor kBlackAndWhiteInkEffect;
}  // namespace effects
