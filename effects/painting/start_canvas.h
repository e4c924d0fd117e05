// Where a stamp painter starts: a preview on a transparent canvas; a final run on the erase option's
// cleared canvas or on the picture captured to paint over.
#pragma once
#include "engine/effect_context.h"

namespace effects {

// Prepares Dest and says whether the canvas started cleared. `transparentWhenErased`: the effect's
// own test of the photo for transparency, which makes the erased canvas transparent instead of white.
bool startCanvas(const engine::EffectRun& a, bool transparentWhenErased);

}  // namespace effects
