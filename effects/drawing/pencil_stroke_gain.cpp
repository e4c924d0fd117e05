/*
 * Sums a stroke's gain pixel by pixel in portable code, and sends each call to that loop or to the
 * AVX2 one, depending on the processor.
 */
#include "effects/drawing/pencil_stroke_gain.h"

#include <cstdlib>

#include "rtl/cpu_features.h"

namespace effects::pencil_strokes {

int64_t detail::strokeGainPlain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count,
                                const uint8_t* weights, int tone) {
  int64_t gain = 0;
  for (int k = 0; k < count; ++k) {
    // The sum wraps in 32 bits before it is widened, so an offset of 2^32 - 1 steps back one
    // record.
    const uint8_t* record = records + 8 * size_t(origin + offsets[k]);
    const int grey = record[0], target = record[1], w = weights[k];
    // The division truncates, as in the AVX2 version: tone 40 over grey 180 with w 200 gives 38200
    // / 255 = 149, and for target 100 a gain of 49 - 80 = -31.
    const int drawn = ((255 - w) * tone + w * grey) / 255;
    gain += std::abs(drawn - target) - std::abs(grey - target);
  }
  return gain;
}

int64_t strokeGain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count, const uint8_t* weights,
                   int tone) {
  return rtl::cpuHasAvx2() ? detail::strokeGainAvx2(records, origin, offsets, count, weights, tone)
                           : detail::strokeGainPlain(records, origin, offsets, count, weights, tone);
}

}  // namespace effects::pencil_strokes
