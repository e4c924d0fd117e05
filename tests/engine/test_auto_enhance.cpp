// Automatic enhancement: tone curve, bright-picture hold-back, sky smoothing, local contrast, alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "engine/auto_enhance.h"
#include "rtl/parallel.h"

namespace {

uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }
uint32_t grey(unsigned v) { return argb(255, v, v, v); }
int ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

gfx::ImageRef make(int w, int h, const std::function<uint32_t(int, int)>& f) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = f(x, y);
  return gfx::Image::copyOf(px.data(), w, h, size_t(w) * 4, gfx::PixelLayout::BGRA_Premul);
}

uint32_t at(const gfx::ImageRef& img, int x, int y) { return img->row(y)[x]; }

double meanLuma(const gfx::ImageRef& img) {
  double sum = 0;
  for (int y = 0; y < img->height(); ++y)
    for (int x = 0; x < img->width(); ++x) {
      const uint32_t p = at(img, x, y);
      sum += std::nearbyint(0.299 * ch(p, 16) + 0.587 * ch(p, 8) + 0.114 * ch(p, 0));
    }
  return sum / (double(img->width()) * img->height());
}

// The S-curve with black point 0 and white point 255, worked out independently from its formula.
// Deep shadows come out a level lighter, the rest of the lower half darker, the upper half brighter.
const std::map<unsigned, unsigned> kSCurve = {{0, 0},     {8, 9},     {24, 25},   {40, 39},   {64, 60},   {80, 74},
                                              {96, 89},   {112, 107}, {128, 128}, {144, 153}, {160, 176}, {176, 193},
                                              {200, 214}, {224, 230}, {240, 242}, {255, 255}};

TEST(AutoEnhance, PinnedEndsGetOnlyTheSCurve) {
  // Sixteen flat 16x16 blocks, one per level; 1/16 of the picture at 0 and at 255 pins the black
  // and white points. Block centres are beyond the blur's reach, so they show the curve itself.
  std::vector<unsigned> levels;
  for (const auto& [v, _] : kSCurve) levels.push_back(v);
  const auto img = make(64, 64, [&](int x, int y) { return grey(levels[size_t((y / 16) * 4 + x / 16)]); });
  const auto out = engine::autoEnhanceImage(img);
  ASSERT_TRUE(out);
  for (size_t i = 0; i < levels.size(); ++i) {
    const uint32_t p = at(out, int(i % 4) * 16 + 8, int(i / 4) * 16 + 8);
    EXPECT_EQ(p, grey(kSCurve.at(levels[i]))) << "level " << levels[i];
  }
}

TEST(AutoEnhance, StretchesBetweenClippedDarkAndBrightPoints) {
  // Two flat halves at 50 and 200 with a few outliers at 10 and 250. Up to 0.2 % of the pixels
  // (8 of 4096) are clipped: 7 outliers leave the points at 50 and 200, which become black and
  // white; 8 outliers reach the clip count and move the points out to 10 and 250.
  const auto picture = [](int outliers) {
    return make(64, 64, [=](int x, int y) {
      if (y == 0 && x < outliers) return grey(10);
      if (y == 63 && x >= 64 - outliers) return grey(250);
      return grey(x < 32 ? 50 : 200);
    });
  };
  const auto clipped = engine::autoEnhanceImage(picture(7));
  EXPECT_EQ(at(clipped, 16, 32), grey(0));
  EXPECT_EQ(at(clipped, 48, 32), grey(255));
  const auto counted = engine::autoEnhanceImage(picture(8));
  EXPECT_NE(at(counted, 16, 32), grey(0));
  EXPECT_NE(at(counted, 48, 32), grey(255));
}

TEST(AutoEnhance, FlatPicturesUseFullRange) {
  // One grey level has its black point on its white point: the full range is used instead, so a
  // dark flat picture follows the plain S-curve...
  const auto dark = engine::autoEnhanceImage(make(32, 32, [](int, int) { return grey(96); }));
  EXPECT_EQ(at(dark, 0, 0), grey(89));
  EXPECT_EQ(at(dark, 17, 9), grey(89));
  // ...and a bright one is held back to its own mean, which is its level.
  const auto bright = engine::autoEnhanceImage(make(32, 32, [](int, int) { return grey(200); }));
  EXPECT_EQ(at(bright, 5, 30), grey(200));
}

TEST(AutoEnhance, BrightPictureKeepsItsMeanLuma) {
  // Smooth bright tones with black and white corners pinning the ends: the S-curve alone would
  // raise the mean by about ten levels.
  const auto img = make(64, 64, [](int x, int y) {
    if (y < 2 && x < 8) return grey(0);
    if (y >= 62 && x >= 56) return grey(255);
    return grey(unsigned(175 + (x + y) / 2));
  });
  EXPECT_NEAR(meanLuma(engine::autoEnhanceImage(img)), meanLuma(img), 1.0);
}

TEST(AutoEnhance, BlackStaysBlackAndNearBlackBecomesBlack) {
  const auto img = make(32, 32, [](int x, int y) {
    if (x < 8) return grey(0);
    if (x < 16) return argb(128, 0, 0, 0);
    if (x < 24) return argb(255, 0, 0, 4);  // luma 0.456 rounds to 0
    return grey(unsigned(100 + y));
  });
  const auto out = engine::autoEnhanceImage(img);
  for (int y = 0; y < 32; ++y) {
    EXPECT_EQ(at(out, 3, y), grey(0));
    EXPECT_EQ(at(out, 11, y), argb(128, 0, 0, 0));
    EXPECT_EQ(at(out, 19, y), grey(0));
  }
}

TEST(AutoEnhance, SmoothsOnlyBrightBlueDominantAreas) {
  // Three bands with the same blue noise: a bright blue sky, a blue-dominant band too dark to be sky
  // (blue at most 110) and a bright band that is not blue-dominant. Rows 0 and 63 pin the ends.
  std::mt19937 rng(4);
  std::vector<int> noise(64 * 64);
  for (auto& n : noise) n = int(rng() % 13) - 6;
  const auto img = make(64, 64, [&](int x, int y) {
    if (y == 0) return grey(0);
    if (y == 63) return grey(255);
    const int n = noise[size_t(y * 64 + x)];
    if (y < 21) return argb(255, 60, 60, unsigned(190 + n));
    if (y < 42) return argb(255, 40, 40, unsigned(100 + n));
    return argb(255, 180, 60, unsigned(190 + n));
  });
  const auto out = engine::autoEnhanceImage(img);
  // Blue spread around the band's mean, away from the band edges, before and after.
  const auto spread = [](const gfx::ImageRef& im, int y0, int y1) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 6; x < 58; ++x, ++n) {
        const double b = ch(at(im, x, y), 0);
        sum += b;
        sq += b * b;
      }
    return std::sqrt(sq / n - (sum / n) * (sum / n));
  };
  struct Band {
    const char* name;
    int y0, y1;
    bool smoothed;
  } bands[] = {{"sky", 7, 15, true}, {"dark blue", 28, 36, false}, {"not blue-dominant", 49, 57, false}};
  for (const auto& b : bands) {
    const double ratio = spread(out, b.y0, b.y1) / spread(img, b.y0, b.y1);
    if (b.smoothed) EXPECT_LT(ratio, 0.5) << b.name;
    else EXPECT_GT(ratio, 0.8) << b.name;
  }
}

TEST(AutoEnhance, LocalContrastFadesOutInTheHighlights) {
  // A one-pixel line 40 levels above its surroundings, once in the middle tones and once near
  // white. After the curve the middle line (144 -> 153) is lifted clearly; the bright one
  // (240 -> 242) barely moves. A black top half and white bottom rows pin the ends of the curve and
  // keep the mean low enough that the curve is not held back.
  const auto lineAt = [](unsigned line, unsigned bg) {
    return make(64, 32, [=](int x, int y) {
      if (y < 16) return grey(0);
      if (y >= 30) return grey(255);
      return grey(x == 32 ? line : bg);
    });
  };
  const int mid = ch(at(engine::autoEnhanceImage(lineAt(144, 104)), 32, 23), 0);
  const int high = ch(at(engine::autoEnhanceImage(lineAt(240, 200)), 32, 23), 0);
  EXPECT_GE(mid - 153, 10);
  EXPECT_LE(std::abs(high - 242), 3);
}

TEST(AutoEnhance, ColorNeverExceedsAlphaAndAlphaIsKept) {
  std::mt19937 rng(12);
  const auto img = make(64, 64, [&](int x, int) {
    const unsigned a = 1 + rng() % 255;
    const unsigned r = rng() % 256, g = rng() % 256;
    const unsigned b = x < 32 ? 200 + rng() % 56 : rng() % 256;  // a sky-like half
    return argb(a, r * a / 255, x < 32 ? r * a / 400 : g * a / 255, b * a / 255);
  });
  const auto out = engine::autoEnhanceImage(img);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = at(out, x, y);
      const int a = int(p >> 24);
      ASSERT_EQ(a, int(at(img, x, y) >> 24));
      ASSERT_LE(ch(p, 16), a) << x << "," << y;
      ASSERT_LE(ch(p, 8), a) << x << "," << y;
      ASSERT_LE(ch(p, 0), a) << x << "," << y;
    }
}

TEST(AutoEnhance, SameResultForOneWorkerAndAll) {
  std::mt19937 rng(3);
  const auto img = make(97, 61, [&](int x, int y) {
    const unsigned n = rng() % 20;
    return y < 30 ? argb(255, 70 + n, 90 + n, 200 + n / 2) : argb(255, unsigned(x * 2) + n, 120 + n, unsigned(y) + n);
  });
  const auto all = engine::autoEnhanceImage(img);
  rtl::setWorkerCount(1);
  const auto one = engine::autoEnhanceImage(img);
  rtl::setWorkerCount(0);
  ASSERT_TRUE(all && one);
  ASSERT_NE(all.get(), img.get());
  for (int y = 0; y < 61; ++y) ASSERT_TRUE(std::equal(all->row(y), all->row(y) + 97, one->row(y))) << "row " << y;
}

TEST(AutoEnhance, EmptyPictureIsReturnedAsIs) {
  const gfx::ImageRef empty = std::make_shared<const gfx::Image>(gfx::PixelBuffer{}, false);
  EXPECT_EQ(engine::autoEnhanceImage(empty), empty);
  EXPECT_EQ(engine::autoEnhanceImage(nullptr), nullptr);
}

}  // namespace
