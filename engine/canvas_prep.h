// Where a final run of a painting effect starts: a cleared canvas, or the current result to paint over.
#pragma once
#include "engine/effect_context.h"

namespace engine {

// With the erase option on, Dest becomes opaque white (transparent when `transparentWhenErased`, each
// effect's own test for a source with transparency); with it off, Dest becomes the canvas captured
// when the run started (the manual brush's override or the current result) over transparency.
void prepareCanvas(const EffectRun& a, bool transparentWhenErased);

}  // namespace engine
