// One stroke of a bristle brush: thin strands along the stroke axis under a soft envelope. The brush
// sheets, the stamp atlas and the small bristle masks are all drawn with it.
#pragma once
#include <cstdint>

#include "resources/generators/toolbox.h"

namespace pv::gen {

struct BristleStroke {
  float length = 160;  // along the axis, pixels
  float width = 60;    // across, pixels
  float angle = 0;     // of the axis, radians (x right, y down)
  int strands = 40;
  float bend = 0;          // sag of the axis at its ends, pixels
  float wander = 0.5f;     // how far strands stray sideways, in strand widths
  float dryness = 0.3f;    // 0..1: breaks along the strands, growing toward the tail
  float ragged = 0.5f;     // 0..1: spread of the strand ends
  float roundness = 0.5f;  // 0 flat (square) ends .. 1 round ends
  float body = 0.35f;      // paint between the strands, 0..1
  float opacity = 1.0f;
  uint32_t seed = 1;
};

// Adds the stroke, centred at (cx, cy), to a coverage plane (alpha union: 1 - (1-a)(1-b)).
void drawBristleStroke(Plane& cov, float cx, float cy, const BristleStroke& s);

}  // namespace pv::gen
