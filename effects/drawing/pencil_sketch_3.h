#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Pencil Sketch 3: pencil strokes that start on dark pixels and wander along the colour edges.
void applyPencilSketch3(const engine::EffectRun& a);
extern const engine::EffectDescriptor kPencilSketch3Effect;
}  // namespace effects
