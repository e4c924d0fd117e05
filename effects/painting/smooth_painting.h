// Smooth painting: the photo repainted with one brush mark at seven orientations, each stroke placed
// where its footprint covers the most even patch of colour and tinted with that patch's mean.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"

namespace effects {
// Smooth painting. Leaves by RunCancelled once its run is over.
void applySmoothPainting(const engine::EffectRun& a);
extern const engine::EffectDescriptor kSmoothPaintingEffect;

namespace smooth_painting {

// What the two sliders make of a run.
struct Settings {
  int stampSize;  // side of the stamps, 8..50
  int halfSize;
  int gridStep;    // distance of the points strokes are chosen around
  int iterations;  // 1..5
  explicit Settings(const engine::EffectRun& a);
};

// The orientations (0..6) tried at a pixel of local contrast `contrast` whose edge lies at
// orientation `edge` (-1: no clear edge), in the order they are tried; returns how many.
int candidateOrientations(int contrast, int edge, int out[7]);

// How many of n strokes, sorted worst first, are painted: the worst 5 % are left out.
size_t keptStrokes(size_t n);

// A run of footprint pixels within one row: columns x0..x1 (inclusive) at row dY, from the centre.
struct FootprintSpan {
  int16_t dY, x0, x1;
};

namespace detail {
// The footprint error of the matching (sum over the spans around p of (|dR| + |dG| + |dB|) * alpha / 32,
// each term rounded down, from `mean`; stopped early with some sum above `best`), eight pixels at a
// time, for processors with AVX2 (smooth_painting_avx2.cpp). The same sums as the four-wide version.
int64_t footprintErrorAvx2(const FootprintSpan* spans, size_t count, const int32_t* alphas, const uint32_t* p,
                           int64_t stride, uint32_t mean, int64_t best, bool shortRoom);
}  // namespace detail

// Replaces, row by row in place, each pixel that is much brighter than at least six of its eight
// neighbours by their mean colour (opaque).
void removeBrightSpecks(std::vector<uint32_t>& px, int w, int h);
// The same on rows `stride` pixels apart. `betweenRows`, when given, is called every 64 rows: on a large
// photo the sweep, which cannot be split, takes over a tenth of a second.
void removeBrightSpecks(uint32_t* px, size_t stride, int w, int h, const std::function<void()>& betweenRows = {});

}  // namespace smooth_painting
}  // namespace effects
