// Shared picture operations: clamping, region copies, quarter turns, scaling, sharpening.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "engine/image_ops.h"
#include "engine/paper_texture.h"
#include "fake_window.h"
#include "gfx/pixel.h"
#include "rtl/parallel.h"

using namespace engine;
using testing_support::solidImage;

namespace {

// Every pixel is opaque and holds its own number, counted from 1 along the rows, so a test can
// tell exactly where each pixel ended up. A 3x2 picture holds 1 2 3 over 4 5 6.
gfx::ImageRef numbered(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = 0xFF000000u | uint32_t(y * w + x + 1);
  return s->snapshot();
}

TEST(ImageOps, clampByte) {
  const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {128, 128}, {255, 255}, {256, 255}, {100000, 255}};
  for (auto [in, out] : cases) EXPECT_EQ(clampByte(in), out) << in;
}

TEST(ImageOps, RegionCopyFromNegativeOffsetFillsOnlyTheOverlap) {
  const auto img = solidImage(100, 100, 0xFF112233u);
  auto bitmap = gfx::Surface::make(220, 220);
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 220; ++x) bitmap->row(y)[x] = 0xFFABCDEFu;
  // Bitmap pixel (x, y) takes picture pixel (x - 10, y - 10), so (109, 109) reads the picture's
  // last pixel (99, 99) and the block handled ends at 100 + 10 = 110 on each axis.
  copyImageRegionToBitmap(img.get(), bitmap.get(), -10, -10);
  EXPECT_EQ(bitmap->row(5)[5], 0u);             // outside the picture: transparent
  EXPECT_EQ(bitmap->row(10)[10], 0xFF112233u);  // the picture starts at (10, 10)
  EXPECT_EQ(bitmap->row(109)[109], 0xFF112233u);
  EXPECT_EQ(bitmap->row(5)[109], 0u);
  EXPECT_EQ(bitmap->row(110)[110], 0xFFABCDEFu);  // beyond the copied 110 x 110 block: untouched
  EXPECT_EQ(bitmap->row(0)[200], 0xFFABCDEFu);

  auto untouched = gfx::Surface::make(10, 10);
  // The extreme offsets guard the overlap arithmetic: INT_MAX - 5 plus the bitmap's width of 10,
  // or 100 minus INT_MIN, does not fit in an int.
  for (const auto& [x, y] : {std::pair{150, 0}, {0, 150}, {INT_MAX - 5, 0}, {0, INT_MAX - 5}, {INT_MIN, 0}}) {
    copyImageRegionToBitmap(img.get(), untouched.get(), x, y);  // beside the picture: nothing
    EXPECT_EQ(untouched->row(0)[0], 0u) << x << "," << y;
  }
}

TEST(ImageOps, QuarterTurnsAreExact) {
  // Unequal sides make a missed swap of width and height show. Clockwise, 1 2 3 over 4 5 6 becomes
  // the rows 4 1, 5 2 and 6 3.
  const auto img = numbered(3, 2);
  const auto cw = rotateImage90(img, true);
  ASSERT_EQ(cw->width(), 2);
  ASSERT_EQ(cw->height(), 3);
  EXPECT_EQ(cw->row(0)[1], img->row(0)[0]);  // top-left goes to the top-right corner
  const auto back = rotateImage90(cw, false);
  auto four = img;
  for (int i = 0; i < 4; ++i) four = rotateImage90(four, true);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(back->row(y)[x], img->row(y)[x]);
      EXPECT_EQ(four->row(y)[x], img->row(y)[x]);
    }
  EXPECT_EQ(rotateImage90(nullptr, true), nullptr);
}

TEST(ImageOps, ScaleSqueezesWithoutKeepingAspect) {
  // Only the width is halved here. One solid colour keeps the expected pixel independent of the
  // filter's weights.
  const auto img = solidImage(200, 100, 0xFF336699u);
  const auto scaled = scaleImage(img, 100, 100);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width(), 100);
  EXPECT_EQ(scaled->height(), 100);
  EXPECT_EQ(scaled->row(50)[50], 0xFF336699u);
}

TEST(ImageOps, SharpenClampsAmountAndWorksInPlace) {
  // A vertical step 64 | 192: strength 100 gives centre 5, neighbours -1.
  auto step = gfx::Surface::make(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) step->row(y)[x] = x < 4 ? 0xFF404040u : 0xFFC0C0C0u;
  const auto picture = step->snapshot();

  auto s100 = gfx::Surface::make(8, 4), s150 = gfx::Surface::make(8, 4);
  sharpenSurface(picture.get(), s100.get(), 100);
  sharpenSurface(picture.get(), s150.get(), 150);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(s100->row(1)[x], s150->row(1)[x]) << x;
  EXPECT_EQ(s100->row(1)[3] & 0xFF, 0u);  // 5*64 - 64*3 - 192 clamps at 0
  // 5*192 - 3*192 - 64 = 320 clamps at 255.
  EXPECT_EQ(s100->row(1)[4] & 0xFF, 255u);

  // With a null picture the surface is its own source. The amount 0 call has to come first,
  // because the one at 100 overwrites the step that both start from.
  sharpenSurface(nullptr, step.get(), 0);  // amount 0 on its own content: unchanged
  EXPECT_EQ(step->row(1)[3], 0xFF404040u);
  sharpenSurface(nullptr, step.get(), 100);
  EXPECT_EQ(step->row(1)[3], s100->row(1)[3]);
}

TEST(ImageOps, SameResultForOneWorkerAndAll) {
  std::mt19937 rng(5);
  auto noisy = [&](int w, int h) {
    auto s = gfx::Surface::make(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Alpha is random on every seventh diagonal and 255 elsewhere. No colour exceeds it: a =
        // 200 with c = 150 gives 150, 75 and 50. The premultiplied check at the end of the test
        // relies on such valid input.
        const uint32_t a = (x + y) % 7 ? 255u : rng() % 256, c = a ? rng() % (a + 1) : 0;
        s->row(y)[x] = (a << 24) | (c << 16) | ((c / 2) << 8) | (a - c);
      }
    return s->snapshot();
  };
  const auto picture = noisy(131, 77), texture = noisy(23, 19);
  // Each operation builds its result afresh from the same two captured pictures, so it can be run
  // twice and compared.
  const std::pair<const char*, std::function<gfx::ImageRef()>> ops[] = {
      {"sharpen",
       [&] {
         auto s = gfx::Surface::make(131, 77);
         sharpenSurface(picture.get(), s.get(), 60);
         return s->snapshot();
       }},
      {"scale down", [&] { return scaleImage(picture, 45, 26); }},
      {"scale up", [&] { return scaleImage(picture, 300, 200); }},
      {"paper texture",
       [&] {
         // A second reference is handed over for modification, so `picture` still names the
         // original input for the next run.
         auto img = picture;
         applyPaperTextureAt(img, *texture, 80, 2.5f, 7);
         return img;
       }},
      {"paper texture, huge scale",
       [&] {
         auto img = picture;
         // The scale is finite, but a texture period of 23 * 1e30 pixels is far beyond the int
         // range.
         applyPaperTextureAt(img, *texture, 80, 1e30f, 7);
         return img;
       }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    const gfx::ImageRef all = op();
    rtl::setWorkerCount(1);
    const gfx::ImageRef one = op();
    // The count is put back before the assertions, since a failing ASSERT leaves the test at once
    // and would keep later tests on one worker.
    rtl::setWorkerCount(0);
    ASSERT_TRUE(all && one);
    ASSERT_EQ(all->width(), one->width());
    for (int y = 0; y < all->height(); ++y) {
      ASSERT_TRUE(std::equal(all->row(y), all->row(y) + all->width(), one->row(y))) << "row " << y;
      // A pixel that clampToAlpha leaves unchanged has no colour above its alpha, so the output is
      // still valid premultiplied data.
      for (int x = 0; x < all->width(); ++x) ASSERT_EQ(gfx::clampToAlpha(all->row(y)[x]), all->row(y)[x]);
    }
  }
}

}  // namespace
