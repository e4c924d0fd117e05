#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Effect 403: a faded colour film print with a warm or cool cast, grain and a vignette.
void applyRetroFilm(const engine::EffectRun& a);
// Effect 403, Retro film.
extern const engine::EffectDescriptor kRetroFilmEffect;
}  // namespace effects
