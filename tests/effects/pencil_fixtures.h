// Pictures and checks the pencil tests share: a portrait-like card and valid premultiplied colour.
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

namespace pencil_fixtures {

using namespace engine;
using effect_runs::runRoutine;

// A portrait-like test card: a dark disc and bars on a light, coloured background.
inline gfx::ImageRef card(int w, int h, uint32_t alpha = 255, int transparentRowsFrom = -1) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      uint32_t r = 220, g = 190, b = 150;
      if (dx * dx + dy * dy < (w * w) / 16) r = g = b = 40;
      else if ((x / 7) % 3 == 0) {
        r = 30;
        g = 60;
        b = 160;
      }
      uint32_t a = (transparentRowsFrom >= 0 && y >= transparentRowsFrom) ? 0 : alpha;
      s->row(y)[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
  return s->snapshot();
}

inline void expectValidPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], alpha = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, alpha) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, alpha) << x << "," << y;
      ASSERT_LE(p & 0xFF, alpha) << x << "," << y;
    }
}

inline bool isGrey(uint32_t p) { return ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF); }

}  // namespace pencil_fixtures
