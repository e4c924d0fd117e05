// Slider values as an effect's settings receive them, without pictures or a context.
#pragma once
#include <array>

#include "engine/effect_context.h"

namespace effect_runs {

// A run that carries only slider values and the preview flag: what an effect's settings are made from.
inline engine::EffectRun sliderRun(const std::array<int, 5>& values, bool preview = false) {
  engine::EffectRun a;
  a.sliders = values;
  a.preview = preview;
  return a;
}

}  // namespace effect_runs
