#pragma once
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/surface.h"

namespace effects {

namespace brushstrokes_2 {
// The sliders (within their ranges: the engine clamps them) turned into the run's settings.
struct Settings {
  int lengthDivisor;  // D, smaller gives longer strokes
  int countFactor;    // strokes per cycle per 48,400 pixels
  int skipLevel;      // randomly placed strokes below this (of 290) are skipped
  float acceptance;   // a tested stroke stays when its error falls by this factor
  int abstraction;    // how far stroke colours are sampled from their pixel
  int saturation;     // -100..100 for the finishing pass, 0 = no pass
  int opacity;        // 0..100
  explicit Settings(const engine::EffectRun& a);
};

// 32 x 32 tiles with their colour error, the strokes rejected there lately, and the running weights
// that strokes are placed by.
struct Tiles {
  int columns = 0, rows = 0;
  std::vector<int64_t> error;
  std::vector<int> count;
  std::vector<int64_t> cumulative;
  int64_t total = 0;
  Tiles(int width, int height);
  int of(int x, int y) const { return (y / 32) * columns + x / 32; }
  // Error of every tile between the canvas and the photo (sum of |dR| + |dG| + |dB|); counts reset.
  void compute(const gfx::Surface& canvas, const uint32_t* photo, int width, int height);
  // Weights: the error, divided down for tiles where many strokes were rejected, at least 1.
  void buildWeights();
  // The tile r = Trunc(unitRandom * total) falls in: the lowest with cumulative weight >= r
  // (callers draw a uniform tile instead while total is 0).
  int pick(double unitRandom) const;
};

// The alpha of a bristle mask, row by row.
struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> alpha;
};
// The mask image's alpha, or the 32 x 32 disc when the image is missing or empty.
Mask loadBrushMask(const gfx::ImageRef& image);
}  // namespace brushstrokes_2

// Brushstrokes 2: strokes of small bristle masks dragged along the photo's edge directions over a quick
// underpainting, placed where the canvas is furthest from the photo and undone when they do not
// bring it closer; then sharpened and the saturation changed. Transparency of the photo is kept.
void applyBrushstrokes2(const engine::EffectRun& a);
extern const engine::EffectDescriptor kBrushstrokes2Effect;

}  // namespace effects
