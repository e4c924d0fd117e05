/*
 * Gathers the descriptors defined beside the effects into one constant table and finds them by
 * number. Callers take a view of the whole table or search it, and a search can run over a table
 * of their own instead. The strict lookup builds on the lenient one and turns its null into an
 * exception.
 */
#include "effects/effect_table.h"

#include <stdexcept>
#include <string>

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

namespace effects {

namespace {

// An effect missing here is not found by the default lookup, even if its descriptor is linked in.
// The search does not depend on the order.
const engine::EffectDescriptor* const kEffects[] = {
    &kPencilSketch1Effect, &kPencilSketch2Effect, &kPencilSketch3Effect,  &kBlackAndWhiteInkEffect,
    &kStipplingEffect,     &kFeltTipPenEffect,    &kComicPrintEffect,     &kCrosshatchEffect,
    &kWatercolorEffect,    &kWatercolor2Effect,   &kOilPastelEffect,      &kWatercolorSplashesEffect,
    &kImpastoEffect,       &kBrushstrokes2Effect, &kSmoothPaintingEffect, &kStochasticPaintingEffect,
    &kOrtonFilterEffect,   &kAdjustmentsEffect,   &kVintageSepiaEffect,   &kRetroFilmEffect,
    &kColorTableEffect,    &kMosaicEffect,        &kCartoonEffect,        &kCirclesEffect,
    &kTrianglesEffect,
};

}  // namespace

EffectTable allEffects() { return kEffects; }

// A linear scan: the first match wins if two entries share a number, an empty table gives null,
// and entries must not be null themselves.
const engine::EffectDescriptor* findEffect(int number, EffectTable table) {
  for (const engine::EffectDescriptor* d : table)
    if (d->number == number) return d;
  return nullptr;
}

// Searches the program's own table only, so a number known just to a caller's table throws. 201
// returns the Stippling descriptor itself, not a copy.
const engine::EffectDescriptor& effectNumbered(int number) {
  const engine::EffectDescriptor* d = findEffect(number);
  if (!d) throw std::invalid_argument("no effect has the number " + std::to_string(number));
  return *d;
}

}  // namespace effects
