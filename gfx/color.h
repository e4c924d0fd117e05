// Alpha replacement, and the luma of a colour in the few fixed forms the effects were tuned with.
// Each form rounds its own way and pictures depend on that, so they stay separate: pick the one whose
// weights and rounding a caller already used. Channel access and packing live with Color in types.h.
#pragma once
#include <cstdint>

#include "types.h"

namespace gfx {

// The colour of `c` with its alpha replaced.
constexpr Color withAlpha(Color c, unsigned a) { return (c & 0x00FFFFFFu) | (Color(a) << 24); }

// (77 R + 150 G + 29 B) >> 8: weights out of 256, rounded down.
constexpr int lumaBy256Truncated(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }
constexpr int lumaBy256Truncated(uint32_t p) { return lumaBy256Truncated(redOf(p), greenOf(p), blueOf(p)); }

// (299 R + 587 G + 114 B) / 1000: weights per mille, rounded down.
constexpr int lumaPerMilleTruncated(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }
constexpr int lumaPerMilleTruncated(uint32_t p) { return lumaPerMilleTruncated(redOf(p), greenOf(p), blueOf(p)); }

// (30 R + 59 G + 11 B) / 100: weights per cent, rounded down.
constexpr int lumaPercentTruncated(int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100; }
constexpr int lumaPercentTruncated(uint32_t p) { return lumaPercentTruncated(redOf(p), greenOf(p), blueOf(p)); }

// 0.299 R + 0.587 G + 0.114 B in double, unrounded; any scale (0..255 or 0..1).
constexpr double lumaRec601(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }
constexpr double lumaRec601(uint32_t p) { return lumaRec601(double(redOf(p)), double(greenOf(p)), double(blueOf(p))); }

// The same weights in float arithmetic throughout; differs from the double form in the last bits.
constexpr float lumaRec601Float(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

}  // namespace gfx
