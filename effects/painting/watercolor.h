// Watercolor: the photo repainted as translucent star-shaped splats, broad washes first and detail
// last, then smoothed, colour-finished, edged with pencil strokes and sharpened.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Watercolor. Leaves by RunCancelled once its run is over.
void applyWatercolor(const engine::EffectRun& a);
extern const engine::EffectDescriptor kWatercolorEffect;

namespace watercolor {

// What the five sliders and the picture make of a run.
struct Settings {
  int64_t shapeCount;  // splat iterations, size factor included
  int spokes;          // spokes per splat (N)
  float angleStep;     // 2 pi / N
  float t;             // brush complexity 0..1
  int tolerance;       // largest colour distance a spoke grows through unhurt
  float sigma;         // width of the spoke-length smoothing
  float sizeFactor;    // 1, or up to 5 for pictures larger than 2048 in both directions
  float size;          // starting spoke length scale ("brush size")
  float opacity;       // of each splat, 0..1
  int edgeOpacity;     // of the edge-stroke overlay, the slider value
  Settings(const engine::EffectRun& a, int w, int h, bool paintOver);
  // The spoke budget of iteration i (1-based).
  int64_t maxLen(int64_t i) const;
  // Extra splats of iteration i: none in the first half, up to four at the end.
  int64_t burst(int64_t i) const;
};

// Colour distance between two stored pixel words, weighted for the eye; pixels with alpha below 10
// are empty (0 between two empty ones, 255 against a coloured one).
int redmeanDistance(uint32_t a, uint32_t b);

// Replaces every spoke length by its Gaussian-weighted mean over the three neighbours on each side.
void smoothSpokeLengths(std::vector<int>& lengths, float sigma);

// The same smoothing with its weights worked out once, for the splats of a run.
class SpokeSmoother {
public:
  explicit SpokeSmoother(float sigma);
  void apply(std::vector<int>& lengths);

private:
  float weights_[7] = {};
  float sum_ = 0;
  std::vector<int> original_;
};

}  // namespace watercolor
}  // namespace effects
