// Per-pixel helpers for premultiplied BGRA words.
#pragma once
#include <algorithm>
#include <cstdint>

#include "types.h"

namespace gfx {

// Exact round(c * a / 255) without a division.
constexpr uint8_t mulDiv255(unsigned c, unsigned a) {
  const unsigned t = c * a + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

constexpr uint8_t unpremulChannel(unsigned c, unsigned a) {
  return a == 0 ? 0 : uint8_t(std::min(255u, (c * 255 + a / 2) / a));
}

// Straight colour constant -> premultiplied pixel word.
constexpr uint32_t premultiply(Color c) {
  const unsigned a = alphaOf(c);
  if (a == 255) return c;
  return argb(a, mulDiv255(redOf(c), a), mulDiv255(greenOf(c), a), mulDiv255(blueOf(c), a));
}

// Premultiplied pixel word -> straight colour.
constexpr Color unpremultiply(uint32_t p) {
  const unsigned a = alphaOf(p);
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  return argb(a, unpremulChannel(redOf(p), a), unpremulChannel(greenOf(p), a), unpremulChannel(blueOf(p), a));
}

// Clamp each colour channel to the pixel's alpha (premultiplied colour never exceeds alpha).
constexpr uint32_t clampToAlpha(uint32_t p) {
  const unsigned a = alphaOf(p);
  return argb(a, std::min<unsigned>(redOf(p), a), std::min<unsigned>(greenOf(p), a), std::min<unsigned>(blueOf(p), a));
}

constexpr uint32_t swapRedBlue(uint32_t p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

}  // namespace gfx
