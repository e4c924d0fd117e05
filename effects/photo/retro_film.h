#pragma once
#include "engine/effect_context.h"

namespace effects {
// Effect 403: a faded colour film print with a warm or cool cast, grain and a vignette.
void RetroFilm(const engine::TEffectArgs& a);
}  // namespace effects
