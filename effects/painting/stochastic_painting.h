#pragma once
#include <cstdint>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {

namespace stochastic_painting {
// The sliders turned into the run's settings for a width x height picture.
struct Settings {
  int minSize;          // 2 p1, 5..250
  int maxSize;          // 2 p2, 10..250 (the two swapped when min is larger)
  int precision;        // 1..100
  int strokeAlpha;      // "opacity" as 20..255
  double strokeFactor;  // strokes per 400 pixels
  int64_t totalStrokes;
  int sampleStep;  // test grid of strokes above 20 pixels
  int maxTries;    // stamps and angles tried per stroke
  int64_t progressStride;
  Settings(const engine::EffectRun& a, int width, int height);
};

// How far a run is after its first `strokes` strokes, 1..100 (the preparation before them counts as
// the first per cent), by the work they take rather than their count: the first strokes are the
// largest and take far longer each, so a count would stay put for seconds on a large picture and
// race through the small strokes at the end.
class WorkShare {
public:
  explicit WorkShare(const Settings& s);
  // 1..100, with the fraction that moves the display within a percent, which takes seconds at high settings.
  double percent(int64_t strokes) const;

private:
  static constexpr int kSegments = 1024;
  int64_t total_;
  std::vector<double> done_;  // the work before each of kSegments equal runs of strokes, and the whole
};
namespace detail {
// A stroke's test as the eight-wide loop reads it.
struct StrokeTest {
  const uint32_t* photo;              // the photo's first row
  const uint32_t* canvas;             // the canvas's first row
  int64_t photoStride, canvasStride;  // in pixels
  const uint8_t* stamp;               // the tested box's alphas, with three bytes of room past their end
  double c, s, scale;
  int x, y, step, tx0, ty0, width, height, alphaFloor, strokeAlpha, red, green, blue;
  bool transparency;
};
// The samples px, px + step, ... up to `to` of row `py`.
struct TestedRow {
  int py, px, to;
};
// The summed gains of the samples of `rows`, eight at a time, for processors with AVX2
// (stochastic_painting_avx2.cpp). Each sample's gain is the four-wide loop's.
int64_t scoreRowsAvx2(const StrokeTest& t, const TestedRow* rows, int count);
}  // namespace detail
}  // namespace stochastic_painting

// Stochastic Painting: random strokes of bristle marks from the stamp atlas, large first and small last,
// turned along the photo's edges, each laid only where it brings the canvas closer to the photo.
void applyStochasticPainting(const engine::EffectRun& a);
extern const engine::EffectDescriptor kStochasticPaintingEffect;

}  // namespace effects
