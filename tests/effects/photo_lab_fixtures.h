// Pictures and checks the photo lab tests share: a detailed pattern, colour within alpha, and the largest channel
// difference.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect_runs.h"
#include "engine/effect_context.h"
#include "gfx/surface.h"
#include "rtl/random.h"

namespace photo_lab_fixtures {

using namespace engine;

using Routine = void (*)(const EffectRun&);
using effect_runs::runRoutine;

// Index 0 is blue, 1 green, 2 red and 3 alpha, so channel(0xFF608040, 2) gives 0x60.
inline uint32_t channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// A picture with detail everywhere; `alpha` makes it translucent (premultiplied).
inline gfx::ImageRef pattern(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps, so the fixed seed yields the same picture on each call with the
      // same size and alpha.
      seed = seed * 1103515245u + 12345u;
      const uint32_t n = seed >> 16;
      // A ramp plus noise of 0 to 63, wrapped at 256: 250 + 10 becomes 4, a hard jump. The max
      // keeps a one-pixel-wide picture from dividing by zero.
      const uint32_t r = (uint32_t(x * 255 / std::max(w - 1, 1)) + (n & 63)) % 256;
      const uint32_t g = (uint32_t(y * 255 / std::max(h - 1, 1)) + ((n >> 6) & 63)) % 256;
      const uint32_t b = ((x * 7 + y * 13) + ((n >> 3) & 31)) % 256;
      s->row(y)[x] = (alpha << 24) | (r * alpha / 255 << 16) | (g * alpha / 255 << 8) | (b * alpha / 255);
    }
  return s->snapshot();
}

// A failed ASSERT leaves only this helper, at the first bad channel; the calling test runs on.
inline void expectColorWithinAlpha(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x];
      for (int i = 0; i < 3; ++i) ASSERT_LE(channel(p, i), p >> 24) << std::hex << p << " at " << x << "," << y;
    }
}

// Alpha counts as well as colour. The loops follow the size of `s`, so `img` must be at least as
// large.
inline int maxDifference(const gfx::Surface& s, const gfx::Image& img) {
  int worst = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::abs(int(channel(s.row(y)[x], i)) - int(channel(img.row(y)[x], i))));
  return worst;
}

}  // namespace photo_lab_fixtures
