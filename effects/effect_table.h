#pragma once
#include <span>

#include "engine/effect_descriptor.h"

namespace effects {
// Every effect's descriptor, in effect number order.
std::span<const engine::EffectDescriptor* const> allEffects();
// The descriptor of an effect number; null for numbers without one. Numbers are for the edges only:
// parameter files, numeric script ids and the runners.
const engine::EffectDescriptor* findEffect(int number);
// The same for a number that must have one (the runners, tests): std::invalid_argument otherwise.
const engine::EffectDescriptor& effectNumbered(int number);
// Puts a descriptor in front of the table's for its number (tests run their own routines under a
// number the window or a script names). It must outlive every lookup.
void addEffect(const engine::EffectDescriptor& descriptor);
}  // namespace effects
