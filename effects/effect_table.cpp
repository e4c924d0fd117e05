#include "effects/effect_table.h"

#include "effects/drawing/stippling.h"
#include "effects/photo/apply_lut.h"
#include "effects/photo/adjustments.h"
#include "effects/photo/orton_filter.h"
#include "effects/photo/retro_film.h"
#include "effects/photo/vintage_sepia.h"
#include "engine/effect_engine.h"

namespace effects {

void registerAllEffects() {
  auto& engine = engine::TEffectEngine::instance();
  engine.registerEffect(201, ApplyStippling);
  engine.registerEffect(404, ApplyLUT);
  engine.registerEffect(400, ApplyOrtonFilter);
  engine.registerEffect(401, ApplyAdjustments);
  engine.registerEffect(402, VintageSepia);
  engine.registerEffect(403, RetroFilm);
}

}  // namespace effects
