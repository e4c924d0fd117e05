// Pixel arithmetic of the brush-stamp painters: how far a canvas pixel is from the photo, a stamp
// pixel laid over the canvas, and the relief that makes large stamps look like thick paint.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/types.h"

namespace effects {

// Colour distance on the stored premultiplied bytes; alpha counts twice.
inline int stampDistance(uint32_t p, uint32_t q) {
  auto ch = [](uint32_t v, int s) { return int((v >> s) & 0xFF); };
  return 2 * std::abs(ch(p, 24) - ch(q, 24)) + std::abs(ch(p, 16) - ch(q, 16)) + std::abs(ch(p, 8) - ch(q, 8)) +
         std::abs(ch(p, 0) - ch(q, 0));
}

// Stamp pixel s over canvas pixel d, in integers (callers skip fully transparent stamp pixels).
inline uint32_t stampOver(uint32_t s, uint32_t d) {
  const uint32_t as = gfx::alphaOf(s);
  if (as == 255) return s;
  const uint32_t inv = 255 - as;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t x = ((d >> shift) & 0xFF) * inv;
    out |= (((s >> shift) & 0xFF) + ((x + (x >> 7)) >> 8)) << shift;
  }
  return out;
}

// Shades the stamp rendered around (centre, centre) of a scratch square (rows given): lit on one flank of its
// alpha, darkened on the other, fading out at distance max(size/2 + size/4, 1) from the centre.
// Works on rows and columns first..last (inclusive; they must leave one pixel of margin); alpha is
// never changed, so the colours stay at or below it. A pixel's shade reads only the alpha around it,
// so a caller that lays part of the stamp may shade only that part: rows and columns are then further
// kept to [keep.x, keep.right()) and [keep.y, keep.bottom()) when `keep` is given.
void applyImpastoRelief(uint32_t* const* rows, int centre, int size, int strength, int first, int last,
                        const gfx::IRect* keep = nullptr);

}  // namespace effects
