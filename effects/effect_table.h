#pragma once

namespace effects {
// Puts every built effect routine into the engine's dispatch table.
void registerAllEffects();
}  // namespace effects
