#include "effects/effect_table.h"

#include "effects/drawing/stippling.h"
#include "engine/effect_engine.h"

namespace effects {

void registerAllEffects() {
  auto& engine = engine::TEffectEngine::instance();
  engine.registerEffect(201, ApplyStippling);
}

}  // namespace effects
