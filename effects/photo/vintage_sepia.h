#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 402: an old sepia print with grain and a darkened vignette.
void VintageSepia(const engine::TEffectArgs& a);
}  // namespace effects
