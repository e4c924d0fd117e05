// Pictures and contexts the ink tests share: final and preview contexts, translucent blotches, and a surface's pixels.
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

namespace ink_fixtures {

using namespace engine;

inline EffectContext finalContext() {
  EffectContext c;
  return c;
}

inline EffectContext previewContext(const std::atomic<uint64_t>& current, uint64_t generation) {
  EffectContext c;
  c.job.preview = true;
  c.job.generation = generation;
  c.job.currentGeneration = &current;
  return c;
}

// Pseudo-random blotches with some structure; translucent: every fourth column nearly clear, the rest
// half to fully opaque.
inline gfx::ImageRef blotches(int w, int h, uint32_t seed, bool translucent = false) {
  auto s = gfx::Surface::make(w, h);
  rtl::LegacyRandom rnd(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = translucent ? (x % 4 == 0 ? rnd.random(12) : 128 + rnd.random(128)) : 255;
      const uint32_t base = ((x / 5 + y / 7) % 3) * 90 + rnd.random(60);
      const uint32_t r = std::min(base, 255u) * a / 255, g = rnd.random(256) * a / 255, b = rnd.random(256) * a / 255;
      s->row(y)[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

inline std::vector<uint32_t> pixelsOf(const gfx::Surface& s) {
  std::vector<uint32_t> v;
  for (int y = 0; y < s.height(); ++y) v.insert(v.end(), s.row(y), s.row(y) + s.width());
  return v;
}

}  // namespace ink_fixtures
