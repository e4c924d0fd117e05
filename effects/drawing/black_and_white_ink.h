#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 200: the photo as a pure black and white ink drawing (adaptive threshold, edge lines,
// optional despeckling).
void blackandwhiteInk(const engine::TEffectArgs& a);
}  // namespace effects
