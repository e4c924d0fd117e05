#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 101: grey pencil strokes along the edges on white paper, each the best of many random tries.
void Pencil6(const engine::TEffectArgs& a);
}  // namespace effects
