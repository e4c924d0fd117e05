#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 202: the photo as a felt-tip marker drawing painted over the canvas, with thin grey strokes
// retracing the strong edges.
void MarkerRenderingEffect(const engine::TEffectArgs& a);
}  // namespace effects
