// Internal: cubic filter weights shared by the pixman convolution filter and the two-pass resampler,
// so that both paths give the same pixels.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

namespace gfx::detail {

// Sub-pixel phases per pixel. Fewer than 6 bits shift the sample away from the pixel centre visibly.
constexpr int kPhaseBits = 8;
constexpr int kPhases = 1 << kPhaseBits;

// Mitchell-Netravali family, support [-2, 2].
double cubicKernel(double x, double b, double c);

// The 4 weights (16.16, summing to 65536) of phase p; tap j (0..3) reads pixel floor(u) - 1 + j - (p < half).
using PhaseWeights = std::array<int32_t, 4>;
const std::vector<PhaseWeights>& cubicPhaseTable(float b, float c);

// First tap and weights for a sample at source position u (pixel edges at integers, centres at i + 0.5),
// with the same phase rounding as pixman's separable convolution.
struct Taps {
  int first;
  const int32_t* w;
};
inline Taps tapsAt(double u, const std::vector<PhaseWeights>& table) {
  const int64_t fx = int64_t(u * 65536.0 + (u >= 0 ? 0.5 : -0.5));
  constexpr int kShift = 16 - kPhaseBits;
  const int64_t x = ((fx >> kShift) << kShift) + ((int64_t(1) << kShift) >> 1);
  const int phase = int((x & 0xFFFF) >> kShift);
  // x - 1.5 - epsilon, floored: the leftmost of the 4 taps.
  const int64_t t = x - 1 - (int64_t(3) << 15);
  const int first = int(t >> 16);
  return {first, table[size_t(phase)].data()};
}

// pixman separable-convolution parameters (width 4, kPhaseBits each axis) for the cubic (b, c).
std::vector<int32_t> cubicFilterParams(float b, float c);

// Resamples src into out (area.w x area.h pixels, outStride in pixels): output pixel (X, Y) of the
// device area samples the source at u = ox + (X + 0.5) * sx, v = oy + (Y + 0.5) * sy. Row-parallel.
void resampleCubic(const Image& src, double sx, double ox, double sy, double oy, int areaX, int areaY, int areaW,
                   int areaH, uint32_t* out, size_t outStride, float b, float c);

}  // namespace gfx::detail
