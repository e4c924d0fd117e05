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

TEST(PaperTexture, TransparentPixelsKeepTheirValuesAndColorStaysUnderAlpha) {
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

namespace {

// A texture with luma varying in both directions, so that a wrong phase or period shows.
gfx::ImageRef ramps(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = uint32_t(40 + 11 * x + 7 * y) & 0xFFu;
      s->row(y)[x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return s->snapshot();
}

// A photo-like fixture: a gradient with a half-transparent band and one invisible column.
gfx::ImageRef fixturePhoto(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = x == 3 ? 0 : (y == 2 ? 0x80 : 0xFF);
      const uint32_t r = (x * 9 + 20) * a / 255, g = (y * 13 + 10) * a / 255, b = (x * y) % 200 * a / 255;
      s->row(y)[x] = a << 24 | r << 16 | g << 8 | b;
    }
  return s->snapshot();
}

// The texture panel's preview runs the kernel on the pixels it shows, counted from their corner: on
// the same pixels it must give exactly what applying the texture at offset 0 gives.
TEST(PaperTexture, ReliefOnPixelsInPlaceMatchesApplyingAtOffsetZero) {
  const auto texture = ramps(13, 9);
  const TextureLuma luma = textureLumaMap(texture.get());
  const auto photo = fixturePhoto(37, 23);
  for (const float scale : {1.0f, 0.37f, 2.5f}) {
    SCOPED_TRACE(scale);
    gfx::ImageRef applied = photo;
    applyPaperTextureAt(applied, *texture, 60, scale, 0);
    // The preview's pixels: a wider buffer (its rows further apart) holding the photo.
    const size_t stride = 41;
    std::vector<uint32_t> pixels(stride * 23, 0xDEADBEEFu);
    for (int y = 0; y < 23; ++y) std::copy_n(photo->row(y), 37, &pixels[size_t(y) * stride]);
    paperRelief(pixels.data(), 37, 23, stride, luma, 60.0, scale, 0);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(pixels[size_t(y) * stride + size_t(x)], applied->row(y)[x]) << x << "," << y;
      for (size_t x = 37; x < stride; ++x) ASSERT_EQ(pixels[size_t(y) * stride + x], 0xDEADBEEFu);  // past the width
    }
    // Every pixel stays valid premultiplied data; the invisible column is untouched.
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const uint32_t p = applied->row(y)[x], a = p >> 24;
        ASSERT_LE((p >> 16) & 0xFF, a);
        ASSERT_LE((p >> 8) & 0xFF, a);
        ASSERT_LE(p & 0xFF, a);
        if (x == 3) {
          ASSERT_EQ(p, photo->row(y)[3]);
        }
      }
  }
}

TEST(PaperTexture, FractionalStrengthAndZeroStrengthInPlace) {
  const TextureLuma luma = textureLumaMap(halves(16, 16).get());
  std::vector<uint32_t> px(8, 0xFF808080u);
  paperRelief(px.data(), 8, 1, 8, luma, 0.0, 1, 0);
  for (uint32_t p : px) EXPECT_EQ(p, 0xFF808080u);
  paperRelief(px.data(), 8, 1, 8, luma, 50.5, 1, 0);  // 0.505 x 50 = 25.25 rounds to 25
  EXPECT_EQ(px[0], 0xFF999999u);
}

TEST(PaperTexture, ScaleTwoDoublesThePeriod) {
  const auto texture = halves(8, 8);  // dark 0..3, light 4..7 at scale 1
  auto row = [&](float scale) {
    gfx::ImageRef img = solidImage(40, 1, 0xFF808080u);
    applyPaperTextureAt(img, *texture, 100, scale, 0);
    std::vector<uint32_t> v(img->row(0), img->row(0) + 40);
    return v;
  };
  const auto one = row(1), two = row(2);
  for (int x = 0; x < 40; ++x) {
    ASSERT_EQ(one[size_t(x)], one[size_t(x % 8)]) << x;
    ASSERT_EQ(two[size_t(x)], two[size_t(x % 16)]) << x;
  }
  // Whole texels land on every second pixel: pixel 2i at scale 2 is pixel i at scale 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(two[size_t(2 * i)], one[size_t(i)]) << i;
  EXPECT_NE(two[6], two[14]);  // one period is 16 pixels, not 8
}

}  // namespace
