// Pictures and checks the film-look tests share: the film texture switch, a translucent mix of colours, and colour held
// within alpha.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "effect_runs.h"
#include "engine/asset_repository.h"
#include "engine/effect_context.h"
#include "gfx/surface.h"
#include "rtl/random.h"

namespace film_look_fixtures {

using namespace engine;

using effect_runs::runRoutine;
using Routine = void (*)(const EffectRun&);

// The film texture as the test wants it; nullptr makes it missing.
inline void setFilmTexture(gfx::ImageRef img) { AssetRepository::instance().put("OldFilmTexture", std::move(img)); }

class NoTexture : public ::testing::Test {
protected:
  void SetUp() override { setFilmTexture(nullptr); }
};

// A translucent picture with every kind of colour, stored premultiplied.
inline gfx::ImageRef translucentMix(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = uint32_t((x * 37 + y * 11) % 256);
      const uint32_t r = uint32_t(x * 255 / std::max(w - 1, 1)), g = uint32_t(y * 255 / std::max(h - 1, 1));
      const uint32_t b = uint32_t((x * y) % 256);
      s->row(y)[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
  return s->snapshot();
}

// With the blur off the alpha of every pixel must be the source's; the blur may spread it.
inline void expectColorWithinAlpha(const gfx::Surface& out, const gfx::Image& src, bool blurred = false) {
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const uint32_t p = out.row(y)[x], alpha = p >> 24;
      if (!blurred) {
        ASSERT_EQ(alpha, src.row(y)[x] >> 24) << x << "," << y;
      }
      ASSERT_LE((p >> 16) & 0xFF, alpha) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, alpha) << x << "," << y;
      ASSERT_LE(p & 0xFF, alpha) << x << "," << y;
    }
}

}  // namespace film_look_fixtures
