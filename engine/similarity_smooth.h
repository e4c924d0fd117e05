// Edge-preserving smoothing shared by the painting and cartoon effects: a joint bilateral filter
// whose neighbours take part only when their guide colour is close to the centre's.
#pragma once
#include <functional>

#include "gfx/image.h"
#include "gfx/surface.h"

namespace engine {

// How one smoothing goes.
struct SimilaritySmoothing {
  int radius = 2;      // the window reaches this far from its centre
  int threshold = 30;  // largest Euclidean RGB distance between centre and neighbour guide colours
  int passes = 1;      // each pass reads the previous pass's result
  // Gaussian weights by the largest channel difference, sigma rangeSigma in the first pass and 20 %
  // wider with every further pass; otherwise colour differences weigh 1.
  bool rangeWeights = false;
  float spatialSigma = 1.2f;  // raised to radius / 2.5 (at least 0.5) when that is larger
  float rangeSigma = 5.0f;
  int maxThreads = 0;  // > 0 caps the number of rows worked on at once; the result never depends on it
};

// Smooths `surface` in place.
// - progress (may be empty) is told the share done, 0 to 1: 0 at the start, then after each band of
//   rows of each pass (up to 8 bands a pass, for pictures taller than 64 rows).
// - guide decides which neighbours are similar. A guide of exactly the surface's size guides every
//   pass; a guide of another size stands for the surface's picture as it was at the call; nullptr
//   lets each pass be guided by its own input.
// Alpha is never changed; transparent pixels stay as they are and contribute nothing; colour is
// kept at or below alpha. A null or empty surface, or passes < 1, leaves everything untouched.
void similaritySmoothSurface(gfx::Surface* surface, const SimilaritySmoothing& how,
                             const std::function<void(float)>& progress = {}, const gfx::Image* guide = nullptr);

}  // namespace engine
