// Internal to the edge-preserving smoothing: what one pass shares with its row routines, and the
// sixteen-pixels-at-once routine for processors with AVX-512.
#pragma once
#include <cstdint>

namespace engine::smooth_detail {

// Everything a row of one pass needs, fixed before the parallel loop starts.
struct PassSetup {
  int w = 0, h = 0;
  int radius = 0;                   // window half-size actually used (never wider than the picture)
  int kerSize = 0;                  // 2 * radius + 1
  const float* spatial = nullptr;   // kerSize x kerSize, row-major by dy then dx
  const float* rangeLut = nullptr;  // weight by largest channel difference 0..255
  int thr2 = 0;                     // squared distance limit
  const uint32_t* in = nullptr;     // pass input, rows packed at stride w
  uint32_t* out = nullptr;          // pass output, same layout
  const uint32_t* const* guideRows = nullptr;
};

// Smooths pixels x .. x + 15 of row y into outRow; the whole window must lie inside the row.
// fRows: the widened input rows (three per window row, as the 128-bit routine takes them), or null.
// Returns the lanes (bit i for pixel x + i) that still need the scalar fallback: transparent centres
// and undefined weights. Each lane sums its taps in the same order and precision as the 128-bit
// routine, so both give identical pixels.
using Block16Fn = unsigned (*)(const PassSetup& s, int x, int y, int dyLo, int dyHi, const float* const* fRows,
                               uint32_t* outRow);

// The routine for these options; only where rtl::cpuHasAvx512().
Block16Fn block16For(bool range, bool holes, bool widened);

}  // namespace engine::smooth_detail
