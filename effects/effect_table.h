#pragma once
#include <span>

#include "engine/effect_descriptor.h"

namespace effects {
// The effects a window or a script offers: the program's own table, or one a test hands in to run
// routines of its own under the numbers they name.
using EffectTable = std::span<const engine::EffectDescriptor* const>;
// Every effect's descriptor, in effect number order: the program's one table.
EffectTable allEffects();
// The descriptor of an effect number in `table`; null for numbers without one. Numbers are for the
// edges only: parameter files, numeric script ids and the runners.
const engine::EffectDescriptor* findEffect(int number, EffectTable table = allEffects());
// The same for a number that must have one (the runners, tests): std::invalid_argument otherwise.
const engine::EffectDescriptor& effectNumbered(int number);
}  // namespace effects
