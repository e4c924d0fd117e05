// Edge-preserving smoothing shared by the painting and cartoon effects: a joint bilateral filter
// whose neighbours take part only when their guide colour is close to the centre's.
#pragma once
#include <functional>

#include "gfx/image.h"
#include "gfx/surface.h"

namespace engine {

// Smooths `surface` in place over `passes` passes, each reading the previous pass's result.
// - guide: decides which neighbours are similar. A guide of exactly the surface's size guides every
//   pass; a guide of another size stands for the surface's picture as it was at the call; nullptr
//   lets each pass be guided by its own input.
// - threshold: largest Euclidean RGB distance between centre and neighbour guide colours.
// - useRangeWeights: Gaussian weights by the largest channel difference, sigma rangeSigma in the
//   first pass and 20 % wider with every further pass; otherwise colour differences weigh 1.
// - spatialSigma: raised to radius / 2.5 (at least 0.5) when that is larger.
// - maxThreads > 0 caps the number of rows worked on at once; the result never depends on it.
// - progress (may be empty) is told n / passes before pass n.
// Alpha is never changed; transparent pixels stay as they are and contribute nothing; colour is
// kept at or below alpha. A null or empty surface, or passes < 1, leaves everything untouched.
void similaritySmoothSurface(gfx::Surface* surface, const gfx::Image* guide, int radius, int threshold, int passes,
                             bool useRangeWeights, float spatialSigma, float rangeSigma, int maxThreads,
                             const std::function<void(float)>& progress);

}  // namespace engine
