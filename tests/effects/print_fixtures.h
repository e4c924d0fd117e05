// Pictures and checks the print-style tests share: a marked destination, a photo-like card, and destination equality.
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

namespace print_fixtures {

using namespace engine;

using Routine = void (*)(const EffectRun&);

using effect_runs::runRoutine;

constexpr uint32_t kMarker = 0xFF123456u;

inline std::unique_ptr<gfx::Surface> marked(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = kMarker;
  return s;
}

// Left half dark, right half light, with a soft diagonal of colours: something for every stage to do.
inline gfx::ImageRef photoLike(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = x < w / 2 ? 30 : 230, g = uint32_t((x + y) * 255 / (w + h)), b = uint32_t(y * 255 / h);
      r = r * alpha / 255, g = g * alpha / 255, b = b * alpha / 255;
      s->row(y)[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

inline bool sameDest(const gfx::Surface& a, const gfx::Surface& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.row(y)[x] != b.row(y)[x]) return false;
  return true;
}

}  // namespace print_fixtures
