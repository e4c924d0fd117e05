#include "effects/drawing/pencil_stroke_gain.h"

#include <cstdlib>

namespace effects::pencil_strokes {

int64_t detail::strokeGainPlain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count,
                                const uint8_t* weights, int tone) {
  int64_t gain = 0;
  for (int k = 0; k < count; ++k) {
    const uint8_t* record = records + 8 * size_t(origin + offsets[k]);
    const int grey = record[0], target = record[1], w = weights[k];
    const int drawn = ((255 - w) * tone + w * grey) / 255;
    gain += std::abs(drawn - target) - std::abs(grey - target);
  }
  return gain;
}

// Here rather than next to the AVX2 code, which must only run once this said yes.
bool detail::cpuHasAvx2() {
  static const bool kHasAvx2 = __builtin_cpu_supports("avx2");
  return kHasAvx2;
}

int64_t strokeGain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count, const uint8_t* weights,
                   int tone) {
  return detail::cpuHasAvx2() ? detail::strokeGainAvx2(records, origin, offsets, count, weights, tone)
                              : detail::strokeGainPlain(records, origin, offsets, count, weights, tone);
}

}  // namespace effects::pencil_strokes
