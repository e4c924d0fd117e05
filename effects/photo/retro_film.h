#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Retro film: a faded colour film print with a warm or cool cast, grain and a vignette.
void applyRetroFilm(const engine::EffectRun& a);
extern const engine::EffectDescriptor kRetroFilmEffect;
}  // namespace effects
