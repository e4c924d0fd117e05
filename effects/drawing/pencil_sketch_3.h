#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 102: pencil strokes that start on dark pixels and wander along the colour edges.
void DynamicPencil(const engine::TEffectArgs& a);
}  // namespace effects
