#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Oil Pastel: the photo as oil pastel, a pile of tinted, rotated pastel stamps from large to small,
// each laid where the canvas differs most from the photo and only when it brings the canvas closer.
void applyOilPastel(const engine::EffectRun& a);
extern const engine::EffectDescriptor kOilPastelEffect;

// Tests only: the millisecond of the clock the next runs seed the generator with (-1: the real clock).
void setOilPastelClockForTesting(int millisecond);
}  // namespace effects
