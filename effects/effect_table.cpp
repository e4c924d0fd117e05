#include "effects/effect_table.h"

#include "effects/drawing/black_and_white_ink.h"
#include "effects/drawing/comic_print.h"
#include "effects/drawing/crosshatch.h"
#include "effects/drawing/felt_tip_pen.h"
#include "effects/drawing/pencil_sketch_1.h"
#include "effects/drawing/pencil_sketch_2.h"
#include "effects/drawing/pencil_sketch_3.h"
#include "effects/drawing/stippling.h"
#include "effects/mosaic/cartoon.h"
#include "effects/mosaic/space_filling.h"
#include "effects/painting/brushstrokes_2.h"
#include "effects/painting/impasto.h"
#include "effects/painting/oil_pastel.h"
#include "effects/painting/smooth_painting.h"
#include "effects/painting/stochastic_painting.h"
#include "effects/painting/watercolor.h"
#include "effects/painting/watercolor_2.h"
#include "effects/painting/watercolor_splashes.h"
#include "effects/photo/adjustments.h"
#include "effects/photo/apply_lut.h"
#include "effects/photo/orton_filter.h"
#include "effects/photo/retro_film.h"
#include "effects/photo/vintage_sepia.h"
#include "engine/effect_engine.h"

namespace effects {

void registerAllEffects() {
  auto& engine = engine::TEffectEngine::instance();
  engine.registerEffect(100, PencilSketch);
  engine.registerEffect(101, Pencil6);
  engine.registerEffect(102, DynamicPencil);
  engine.registerEffect(200, blackandwhiteInk);
  engine.registerEffect(201, ApplyStippling);
  engine.registerEffect(202, MarkerRenderingEffect);
  engine.registerEffect(203, ComicPrintHalftone);
  engine.registerEffect(204, Crosshatch);
  engine.registerEffect(300, CentralSpokeEffect);
  engine.registerEffect(301, RegionGrowing);
  engine.registerEffect(302, NewRandomStrokes_BestOfN);
  engine.registerEffect(303, NewDirectionalStrokesgood);
  engine.registerEffect(304, SystematicPainting);
  engine.registerEffect(305, Ollivander);
  engine.registerEffect(306, TemplateMatching);
  engine.registerEffect(307, StochasticPainting);
  engine.registerEffect(400, ApplyOrtonFilter);
  engine.registerEffect(401, ApplyAdjustments);
  engine.registerEffect(402, VintageSepia);
  engine.registerEffect(403, RetroFilm);
  engine.registerEffect(404, ApplyLUT);
  engine.registerEffect(500, SpaceFillingDots);
  engine.registerEffect(501, CartoonEffect);
  engine.registerEffect(502, SpaceFillingCircles);
  engine.registerEffect(503, SpaceFillingTriangles);
}

}  // namespace effects
