// How much a pencil stroke would bring a drawing closer to its targets: the sum the stroke search
// computes for every try, with a version for processors with AVX2 picked at run time.
#pragma once
#include <cstdint>

namespace effects::pencil_strokes {

// A stroke of `count` pixels over a drawing held in 8-byte records that start with the pixel's grey
// and its target grey: pixel k's record is number origin + offsets[k] (the sum taken modulo 2^32, and
// below 2^31), and drawing the stroke in `tone` (0..255) leaves it weights[k] / 255 of its own grey.
// Returns the sum over the pixels of |drawn - target| - |grey - target|: negative brings the drawing
// closer. Every pixel counts. The weights must be readable 7 bytes past weights[count - 1].
int64_t strokeGain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count, const uint8_t* weights,
                   int tone);

namespace detail {
int64_t strokeGainPlain(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count,
                        const uint8_t* weights, int tone);
// Only where rtl::cpuHasAvx2(); the same sums as the plain one.
int64_t strokeGainAvx2(const uint8_t* records, uint32_t origin, const uint32_t* offsets, int count,
                       const uint8_t* weights, int tone);
}  // namespace detail

}  // namespace effects::pencil_strokes
