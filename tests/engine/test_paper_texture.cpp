// The paper-texture relief laid over a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/paper_texture.h"
#include "fake_window.h"

using namespace engine;
using testing_support::solidImage;

namespace {

// A texture whose luma is 100 in its left half and 200 in its right half (mean 150).
gfx::ImageRef halves(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = x < w / 2 ? 0xFF646464u : 0xFFC8C8C8u;
  return s->snapshot();
}

TEST(PaperTexture, StrengthZeroFlatTextureAndBadScalesChangeNothing) {
  const auto picture = solidImage(64, 32, 0xFF808080u);
  struct Case {
    gfx::ImageRef texture;
    int strength;
    float scale;
  };
  const Case cases[] = {
      {halves(16, 16), 0, 1},
      {solidImage(16, 16, 0xFF5A5A5Au), 100, 1},  // every L equals the mean
      {halves(16, 16), 100, 0},
      {halves(16, 16), 100, -1},
      {halves(16, 16), 100, std::numeric_limits<float>::quiet_NaN()},
      {halves(16, 16), 100, std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    gfx::ImageRef img = picture;
    applyPaperTextureAt(img, *c.texture, c.strength, c.scale, 3);
    for (int x = 0; x < 64; ++x) ASSERT_EQ(img->row(5)[x], 0xFF808080u) << c.strength << " " << c.scale;
  }
}

TEST(PaperTexture, ReliefFollowsTheTextureAtItsScale) {
  const auto texture = halves(16, 16);  // mean 150: dark half lifts by 50 x k, light half lowers
  gfx::ImageRef img = solidImage(64, 8, 0xFF808080u);
  applyPaperTextureAt(img, *texture, 100, 0.5f, 0);  // half size: repeats every 8 pixels
  EXPECT_EQ(img->row(0)[0] & 0xFF, 128u + 50);
  EXPECT_EQ(img->row(0)[5] & 0xFF, 128u - 50);
  EXPECT_EQ(img->row(0)[8], img->row(0)[0]);
  EXPECT_EQ(img->row(0)[13], img->row(0)[5]);
}

TEST(PaperTexture, TinyScaleShiftsEverythingByOneConstant) {
  const auto texture = halves(16, 16);
  gfx::ImageRef img = solidImage(20, 4, 0xFF808080u);
  applyPaperTextureAt(img, *texture, 50, 0.01f, 7);                     // period 1: always texel (0, 0), luma 100
  for (int x = 0; x < 20; ++x) EXPECT_EQ(img->row(2)[x], 0xFF999999u);  // 128 + 0.5 x 50
}

TEST(PaperTexture, TransparentPixelsKeepTheirValuesAndColourStaysUnderAlpha) {
  auto s = gfx::Surface::make(4, 1);
  s->row(0)[0] = 0;            // invisible: untouched
  s->row(0)[1] = 0x40404040u;  // alpha 64, grey at full coverage
  s->row(0)[2] = 0x80202020u;
  s->row(0)[3] = 0xFF000000u;
  gfx::ImageRef img = s->snapshot();
  applyPaperTextureAt(img, *halves(16, 16), 100, 1, 0);  // lifts by 50 on the dark half
  EXPECT_EQ(img->row(0)[0], 0u);
  EXPECT_EQ(img->row(0)[1], 0x40404040u);  // 64 + 50 would exceed alpha 64
  EXPECT_EQ(img->row(0)[2], 0x80525252u);
  EXPECT_EQ(img->row(0)[3], 0xFF323232u);
}

}  // namespace
