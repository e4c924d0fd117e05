#pragma once
#include <cstdint>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/image.h"

namespace effects {

namespace watercolor_splashes {
// The sliders (within their ranges: the engine clamps them) turned into the run's schedule.
struct Settings {
  int minSize;      // stamp pixels of the last pass
  int maxSize;      // stamp pixels of the first pass
  float density;    // grid passes place a stamp every size / density pixels
  int baseTries;    // stamps tried per placement
  int samples;      // random spots compared per stochastic placement
  int lastPass;     // passes 0 .. lastPass
  bool earlyStop;   // tries end at a clearly good stamp
  bool finerError;  // the error level that asks for a stamp is lowered
  float alpha;      // at least 0.1
  explicit Settings(const engine::EffectRun& a);
};

// What one pass does on a canvas that started cleared or not, after the sizes were settled.
struct Pass {
  int size;       // stamp size (0 only when both size sliders are 0)
  int stampSize;  // size drawn, at least 1
  bool grid;      // jittered grid, otherwise worst of random samples
  int gridStep;
  int tries;
  int errorLevel;      // least colour error that asks for a stamp
  int64_t threshold;   // least gain that lays a stamp
  int64_t placements;  // stochastic passes
};
Pass passOf(const Settings& s, int p, bool cleared, int width, int height);

// The main axis of a stamp's alpha (pixels with alpha at least 21); 0 for a stamp with little paint.
float stampAxisAngle(const gfx::ImageRef& stamp);
}  // namespace watercolor_splashes

// Watercolor splashes: tinted wash blotches from the brush sheet, turned along the photo's edges, from large
// to small; each is laid where it lowers the colour error enough, large ones with a light relief.
// A cancelled run leaves by RunCancelled; the engine keeps the last picture it showed.
void applyWatercolorSplashes(const engine::EffectRun& a);
extern const engine::EffectDescriptor kWatercolorSplashesEffect;

}  // namespace effects
