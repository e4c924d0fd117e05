// Test effects the program finds by number, as the window's lists and the scripts name them.
#pragma once
#include <deque>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"

namespace testing_support {

// Runs `routine` wherever the program looks up `number`. A built-in effect of that number keeps
// everything else (name, sliders, options), so the window shows it as ever.
inline const engine::EffectDescriptor& registerTestEffect(int number, engine::EffectRoutine routine,
                                                          engine::EffectOptions options = {}) {
  static std::deque<engine::EffectDescriptor> kept;  // the table keeps pointers to them
  const engine::EffectDescriptor* builtIn = effects::findEffect(number);
  if (!builtIn) builtIn = &testEffect(number, routine, options);
  engine::EffectDescriptor& d = kept.emplace_back(*builtIn);
  d.routine = routine;
  effects::addEffect(d);
  return d;
}

}  // namespace testing_support
