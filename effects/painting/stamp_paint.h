// Pixel arithmetic the stamp painters share: how far a canvas pixel is from the photo, how a rendered
// stamp pixel lands on the canvas, and the light-and-shadow relief of thick paint on a stamp.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace effects {

// Colour distance on the stored premultiplied bytes; alpha counts twice.
inline int StampDistance(uint32_t p, uint32_t q) {
  auto ch = [](uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
  return 2 * std::abs(ch(p, 24) - ch(q, 24)) + std::abs(ch(p, 16) - ch(q, 16)) + std::abs(ch(p, 8) - ch(q, 8)) +
         std::abs(ch(p, 0) - ch(q, 0));
}

// Stamp pixel s over canvas pixel d, in integers (s must not be fully transparent). Every byte gets
// the same formula, so colours never above alpha stay so.
inline uint32_t StampOver(uint32_t s, uint32_t d) {
  const uint32_t as = s >> 24;
  if (as == 255) return s;
  const uint32_t inv = 255 - as;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = ((d >> shift) & 0xFF) * inv;
    out |= (((s >> shift) & 0xFF) + ((x + (x >> 7)) >> 8)) << shift;
  }
  return out;
}

// Relief on a stamp rendered around (centre, centre) of a square scratch given by its rows: lit on
// one flank of its alpha, shaded on the other, fading out from the centre over 3/4 of `size`.
// Pixels from `first` to `last` (rows and columns alike) are treated; they need a neighbour on
// every side. Alpha is never changed, so colours stay at or below it.
void ApplyStampRelief(uint32_t* const* rows, int centre, int first, int last, int size, int strength);

}  // namespace effects
