// The names scripts give effects: read from the effect descriptors, so a new effect with a script
// identifier is known to scripts without a second table to keep in step.
#include <string>
#include <string_view>

#include "effects/effect_table.h"
#include "script/script_parser.h"
#include "script/script_text.h"

namespace script {

int resolveEffectId(std::string_view token, effects::EffectTable effects) {
  if (const std::optional<int> number = parseScriptInteger(token)) return *number;
  const std::string_view name = trimBlanks(token);
  for (const engine::EffectDescriptor* d : effects) {
    if (!d->scriptId) continue;
    if (equalsIgnoringCase(name, d->scriptId) || equalsIgnoringCase(name, d->name)) return d->number;
  }
  return -1;
}

std::string scriptEffectDisplayName(int effectNumber) {
  for (const engine::EffectDescriptor* d : effects::allEffects())
    if (d->number == effectNumber && d->scriptId) return d->name;
  return "Effect " + std::to_string(effectNumber);
}

}  // namespace script
