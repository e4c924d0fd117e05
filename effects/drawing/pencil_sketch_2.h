#pragma once
#include <cstdint>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Pencil Sketch 2: grey pencil strokes along the edges on white paper, each the best of many random tries.
void applyPencilSketch2(const engine::EffectRun& a);
extern const engine::EffectDescriptor kPencilSketch2Effect;

namespace pencil_strokes {
// Longest stroke in points: a line with more than this many steps along either axis is not drawn.
inline constexpr int kMaxStrokePoints = 2001;
// Every point of the straight line from (x0, y0) to (x1, y1), both ends included, in walking order,
// as indexes y * width + x into `points` (room for kMaxStrokePoints); returns the count, 0 for a line too long.
int linePoints(int width, int x0, int y0, int x1, int y1, uint32_t* points);
// Weight (0..255) of the paper's own grey at point k of a stroke of n points, plus `extra`: the
// stroke is darkest in its middle and fades toward both ends.
int strokeWeight(int k, int n, int extra);
}  // namespace pencil_strokes
}  // namespace effects
