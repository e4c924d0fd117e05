// Impasto brushstrokes: the photo repainted with thick, relief-lit strokes from the brush sheet, from a
// large size down to a small one, each turned along the local edge and kept only when it helps.
#pragma once
#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Impasto brushstrokes. Leaves by RunCancelled once its run is over; the engine keeps the last picture it showed.
void applyImpasto(const engine::EffectRun& a);
extern const engine::EffectDescriptor kImpastoEffect;

namespace impasto {

// What the five sliders make of a run.
struct Settings {
  int minSize;     // the last passes' stroke size in pixels
  int maxSize;     // the first pass's, never below minSize
  int iterations;  // 0..100: grid layers and the random passes' stroke budget
  int quality;     // 0..100
  float opacity;   // 0.05..1
  int refineBase;  // stamps tried per stroke at large sizes
  int lastPass;    // passes run from 0 to lastPass
  int skipLimit;   // colour distance below which a place already matches
  explicit Settings(const engine::EffectRun& a);
  // Large pictures are searched at half size, unless the quality is at its top.
  int scaleFactor(int w, int h) const;
};

// What one pass does.
struct Pass {
  int brushSize;      // stroke size on the picture
  int workBrushSize;  // the same on the searched copy
  bool stochastic;    // strokes at random places (late passes) instead of on a grid
  bool skipCheck;     // the grid lays strokes even where the canvas already matches
  int scanLimit;      // half size of the window a stroke is tested in
  int threshold;      // the improvement a stroke must exceed
  int checkStep;      // the test samples every checkStep-th row and column
  int refineCount;    // stamps tried per stroke
  int sideSteps;      // 5-degree turns tried on each side of the wanted angle
  int gridStep;       // distance of grid points (1 in random passes)
  int densityLayers;  // grid layers laid over each other
};
Pass passFor(const Settings& s, int k, int scaleFactor, bool cleared);

}  // namespace impasto
}  // namespace effects
