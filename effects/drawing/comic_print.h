#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Comic print: the photo as a four-colour comic-book print of rotated dot screens with inked contours.
void applyComicPrint(const engine::EffectRun& a);
extern const engine::EffectDescriptor kComicPrintEffect;
}  // namespace effects
