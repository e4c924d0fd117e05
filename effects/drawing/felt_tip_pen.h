#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Felt-tip pen: the photo as a felt-tip marker drawing painted over the canvas, with thin grey strokes
// retracing the strong edges.
void applyFeltTipPen(const engine::EffectRun& a);
extern const engine::EffectDescriptor kFeltTipPenEffect;
}  // namespace effects
