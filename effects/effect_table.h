#pragma once
#include <span>

#include "engine/effect_descriptor.h"

namespace effects {
// Every effect's descriptor, in effect number order (the brush-stroke frame last).
std::span<const engine::EffectDescriptor* const> allEffects();
// The descriptor of an effect number; null for numbers without one.
const engine::EffectDescriptor* findEffect(int number);
// Puts every effect into the engine's dispatch table.
void registerAllEffects();
}  // namespace effects
