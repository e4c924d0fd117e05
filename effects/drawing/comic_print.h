#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 203: the photo as a four-colour comic-book print of rotated dot screens with inked contours.
void ComicPrintHalftone(const engine::TEffectArgs& a);
}  // namespace effects
