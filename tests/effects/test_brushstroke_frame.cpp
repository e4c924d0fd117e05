// The brush-stroke frame: its geometry, the difference measure, the composition and the run from the
// main window (busy state, installation, release).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/asset_repository.h"
#include "engine/effect_context.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace effects;

namespace {

template <class F>
gfx::ImageRef picture(int w, int h, F f) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = f(x, y);
  return s->snapshot();
}

// Colour ramps with a stripe pattern: plenty for the strokes to match and to miss.
gfx::ImageRef photo(int w, int h, bool translucentColumn = false) {
  return picture(w, h, [&](int x, int y) -> uint32_t {
    if (translucentColumn && x == 3) return 0x80404040u;
    const uint32_t r = uint32_t(x * 255 / std::max(w - 1, 1)), g = uint32_t(y * 255 / std::max(h - 1, 1));
    const uint32_t b = (x + y) % 16 < 8 ? 220u : 30u;
    return 0xFF000000u | r << 16 | g << 8 | b;
  });
}

// A stamp atlas of 50-pixel cells, 5 x 8, dark bars on white: horizontal in even cells, diagonal in
// odd ones; cells 38 and 39 blank. `marks` false leaves every cell blank.
gfx::ImageRef atlas(bool marks = true, int cell = 50) {
  return picture(cell * 5, cell * 8, [&](int x, int y) -> uint32_t {
    const int k = (y / cell) * 5 + x / cell, u = x % cell, v = y % cell;
    const bool inside = u > cell / 6 && u < cell - cell / 6;
    const bool bar = k % 2 == 0 ? std::abs(v - cell / 2) < cell / 12 + 1 : std::abs(u - v) < cell / 12 + 1;
    return marks && k < kFrameStampCount && inside && bar ? 0xFF101010u : 0xFFFFFFFFu;
  });
}

bool samePixels(const gfx::ImageRef& a, const gfx::ImageRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  for (int y = 0; y < a->height(); ++y)
    for (int x = 0; x < a->width(); ++x)
      if (a->row(y)[x] != b->row(y)[x]) return false;
  return true;
}

gfx::ImageRef frameSeeded(uint32_t seed, const gfx::ImageRef& img, const gfx::ImageRef& at, int width, int brush,
                          bool copying = false) {
  rtl::globalRandom().setSeed(seed);
  return copying ? frame_detail::applyCopyingEveryStroke(img, at, 0xFF2050A0u, width, brush)
                 : applyBrushstrokesFrame(img, at, 0xFF2050A0u, width, brush);
}

}  // namespace

TEST(BrushstrokesFrameGeometry, SizesStripsAndCounts) {
  struct Case {
    int pictureW, pictureH, b, brush, atlasW;
    int64_t width, height;
    int cell, band;
    int64_t strokes;
    FrameStrip top, bottom, left, right;
  };
  const float h = 1.5707964f;
  const Case cases[] = {
      // The frame panel's brush: strips 48 thick, centred 6 px outside (top, left) and 10 px (bottom, right).
      {100,
       80,
       20,
       40,
       1250,
       140,
       120,
       250,
       48,
       631,
       {20, -10, 100, 48, 0, {0, 0}, {0, 48}},
       {20, 86, 100, 48, 0, {0, 48}, {0, 0}},
       {-10, 20, 48, 80, h, {0, 0}, {48, 0}},
       {106, 20, 48, 80, h, {48, 0}, {0, 0}}},
      // Brush below 5 is raised to 5 (strips 6 thick); a 2000-wide atlas has 250-pixel cells; no border
      // keeps the size; 3 x 3.5 = 10.5 rounds to even.
      {1,
       2,
       0,
       3,
       2000,
       1,
       2,
       250,
       6,
       11,
       {0, -9, 1, 6, 0, {0, 0}, {0, 6}},
       {0, 9, 1, 6, 0, {0, 6}, {0, 0}},
       {-9, 0, 6, 2, h, {0, 0}, {6, 0}},
       {8, 0, 6, 2, h, {6, 0}, {0, 0}}},
      // Other atlas widths give a fifth of the width; 1.2 x 10 = 12.
      {10,
       10,
       5,
       10,
       1000,
       20,
       20,
       200,
       12,
       71,
       {5, -7, 10, 12, 0, {0, 0}, {0, 12}},
       {5, 19, 10, 12, 0, {0, 12}, {0, 0}},
       {-7, 5, 12, 10, h, {0, 0}, {12, 0}},
       {19, 5, 12, 10, h, {12, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictureW << "x" << c.pictureH << " b " << c.b << " brush " << c.brush);
    const FrameGeometry g = brushstrokesFrameGeometry(c.pictureW, c.pictureH, c.b, c.brush, c.atlasW);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.cellSize, c.cell);
    EXPECT_EQ(g.strokeBand, c.band);
    EXPECT_EQ(g.strokesPerSide, c.strokes);
    const FrameStrip* want[] = {&c.top, &c.bottom, &c.left, &c.right};
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const FrameStrip& got = g.strips[size_t(s)];
      EXPECT_EQ(got.x, want[s]->x);
      EXPECT_EQ(got.y, want[s]->y);
      EXPECT_EQ(got.w, want[s]->w);
      EXPECT_EQ(got.h, want[s]->h);
      EXPECT_FLOAT_EQ(got.baseAngle, want[s]->baseAngle);
      EXPECT_EQ(got.from.x, want[s]->from.x);
      EXPECT_EQ(got.from.y, want[s]->from.y);
      EXPECT_EQ(got.to.x, want[s]->to.x);
      EXPECT_EQ(got.to.y, want[s]->to.y);
    }
  }
}

TEST(BrushstrokesFrameGeometry, WidthIsBoundedByWhatAPictureCanHold) {
  struct Case {
    int pictureW, pictureH, b;
    bool fits;
  };
  const Case cases[] = {
      {100, 100, 0, true},       {32765, 1, 1, true},
      {32766, 1, 1, false},                                   // a side of 32767 at most
      {16000, 16000, 384, true}, {23000, 23000, 170, false},  // 2 GiB of pixels at most
      {100, 100, -1, false},     {1000, 1000, 2147483647, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictureW << "x" << c.pictureH << " b " << c.b);
    EXPECT_EQ(frameWidthProblem(c.pictureW, c.pictureH, c.b).empty(), c.fits);
  }
  EXPECT_NE(frameWidthProblem(32766, 1, 1).find("32768 x 3 pixels"), std::string::npos);

  // A script's width beyond the limit leaves the picture as it was and says why.
  const auto img = photo(20, 10);
  std::string problem;
  EXPECT_EQ(applyBrushstrokesFrame(img, atlas(), 0xFFFFFFFFu, 20000, 40, &problem), img);
  EXPECT_NE(problem.find("too wide"), std::string::npos);
}

TEST(ImageDifference, SquaredColorDifferencesOnATenPixelGrid) {
  const auto base = picture(25, 21, [](int, int) { return 0xFF808080u; });
  auto with = [&](int px, int py, uint32_t value) {
    return picture(25, 21, [&](int x, int y) { return x == px && y == py ? value : 0xFF808080u; });
  };
  struct Case {
    const char* what;
    gfx::ImageRef a, b;
    double want;
  };
  const Case cases[] = {
      {"missing", nullptr, base, 0},
      {"sizes differ", base, picture(25, 20, [](int, int) { return 0xFF808080u; }), 0},
      {"itself", base, base, 0},
      {"off the grid", base, with(5, 5, 0xFF000000u), 0},
      {"on the grid", base, with(10, 0, 0xFF838480u), 25},
      {"last grid point", with(20, 20, 0xFF7F8080u), base, 1},
      {"alpha ignored", base, with(20, 20, 0x80808080u), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(imageDifference(c.a, c.b), c.want) << c.what;
}

TEST(BrushstrokesFrame, FramesWithStrokesOnlyAlongTheSeam) {
  const auto img = photo(60, 40);
  const int b = 30;
  const auto out = frameSeeded(7, img, atlas(), b, 20);
  ASSERT_NE(out, img);
  ASSERT_EQ(out->width(), 120);
  ASSERT_EQ(out->height(), 100);
  // Brush 20: strips 24 thick reach 6 pixels over the top and left of the picture and 2 over the
  // bottom and right; inside that the picture is untouched.
  for (int y = 6; y < 38; ++y)
    for (int x = 6; x < 58; ++x) ASSERT_EQ(out->row(b + y)[b + x], img->row(y)[x]) << x << "," << y;
  // The corners get no strokes; the strips carry the picture's colours out into the border.
  for (int y = 0; y < b; ++y)
    for (int x = 0; x < b; ++x) ASSERT_EQ(out->row(y)[x], 0xFF2050A0u);
  int marked = 0;
  for (int x = b; x < b + 60; ++x)
    for (int y = b - 18; y < b; ++y) marked += out->row(y)[x] != 0xFF2050A0u;
  EXPECT_GT(marked, 20);

  // No border keeps the size.
  const auto same = frameSeeded(7, img, atlas(), 0, 20);
  EXPECT_EQ(same->width(), 60);
  EXPECT_EQ(same->height(), 40);
}

TEST(BrushstrokesFrame, ATranslucentPictureGetsATransparentBorderAndBackground) {
  const auto img = photo(60, 40, true);
  const int b = 25;
  const auto out = frameSeeded(3, img, atlas(), b, 10);
  ASSERT_EQ(out->width(), 110);
  ASSERT_EQ(out->height(), 90);
  // Brush 10: strips 12 thick just outside the picture; strokes starting there carry the transparent
  // border colour and leave no mark, so beyond a stroke's reach of the picture all stays transparent.
  for (int y = 0; y < out->height(); ++y)
    for (int x = 0; x < out->width(); ++x) {
      const bool nearPicture = x >= b - 8 && y >= b - 8 && x < b + 68 && y < b + 48;
      const bool corner = (x < b || x >= b + 60) && (y < b || y >= b + 40);
      if (!nearPicture || corner) {
        ASSERT_EQ(out->row(y)[x], 0u) << x << "," << y;
      }
      if (x >= b + 8 && y >= b + 8 && x < b + 52 && y < b + 32) {
        ASSERT_EQ(out->row(y)[x], img->row(y - b)[x - b]);
      }
    }
}

TEST(BrushstrokesFrame, StrokesOnATranslucentPictureKeepItsColor) {
  // Half-transparent red (stored premultiplied as red 64 at alpha 128): strokes must come out as the
  // same colour, red at half their alpha, not darkened a second time.
  const auto img = picture(60, 40, [](int, int) { return 0x80400000u; });
  const int b = 30;
  const auto out = frameSeeded(11, img, atlas(), b, 20);
  int checked = 0;
  for (int y = 0; y < out->height(); ++y)
    for (int x = 0; x < out->width(); ++x) {
      const bool border = x < b || y < b || x >= b + 60 || y >= b + 40;
      const uint32_t p = out->row(y)[x];
      const int a = int(p >> 24), r = int((p >> 16) & 0xFF);
      if (!border || a < 32) continue;
      ++checked;
      ASSERT_NEAR(2 * r, a, 4) << x << "," << y;
      ASSERT_EQ(p & 0xFFFF, 0u);
    }
  EXPECT_GT(checked, 20);
}

TEST(BrushstrokesFrame, SeededRunsRepeatAndDrawingInPlaceMatchesCopyingEveryStroke) {
  struct Case {
    int pictureW, pictureH, b, brush;
  };
  // Strips a little over the picture, strips well over it (the frame panel's brush), and strips
  // half off the canvas (no border).
  const Case cases[] = {{60, 40, 30, 20}, {70, 50, 40, 40}, {50, 40, 0, 16}};
  const auto at = atlas();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictureW << "x" << c.pictureH << " b " << c.b << " brush " << c.brush);
    const auto img = photo(c.pictureW, c.pictureH);
    const auto first = frameSeeded(1234, img, at, c.b, c.brush);
    const uint32_t after = rtl::globalRandom().seed();
    EXPECT_TRUE(samePixels(first, frameSeeded(1234, img, at, c.b, c.brush)));
    EXPECT_TRUE(samePixels(first, frameSeeded(1234, img, at, c.b, c.brush, true)));
    EXPECT_FALSE(samePixels(first, frameSeeded(99, img, at, c.b, c.brush)));
    // The run moved the shared generator on, so the next frame is another one.
    EXPECT_NE(after, 1234u);
  }
}

TEST(BrushstrokesFrame, NothingToStampWithLeavesThePictureUnchanged) {
  const auto img = photo(30, 20);
  struct Case {
    const char* what;
    gfx::ImageRef atlas;
    bool says;
  };
  const Case cases[] = {
      {"no atlas", nullptr, false},
      {"blank atlas", atlas(false), true},
      {"atlas narrower than 5 pixels", picture(4, 400, [](int, int) { return 0xFF000000u; }), true},
      {"cells outside a short atlas", picture(250, 40, [](int, int) { return 0xFF000000u; }), true},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(applyBrushstrokesFrame(img, c.atlas, 0xFFFFFFFFu, 10, 20, &problem), img) << c.what;
    EXPECT_EQ(!problem.empty(), c.says) << c.what;
  }
  EXPECT_EQ(applyBrushstrokesFrame(nullptr, atlas(), 0xFFFFFFFFu, 10, 20), nullptr);

  // An atlas that could not be cut for want of memory is not said to hold no marks.
  const gfx::ImageRef good = atlas();
  const gfx::AllocationFault fault(1);
  std::string problem;
  EXPECT_THROW(applyBrushstrokesFrame(img, good, 0xFFFFFFFFu, 10, 20, &problem), std::bad_alloc);
  EXPECT_TRUE(fault.happened());
  EXPECT_EQ(problem, "");
}

// --- Both pictures of a document, as the frame panel's run makes them -------------------------

TEST(FrameWithBrushstrokes, FramesTheResultWithStrokesAndTheSourceWithThePlainBorder) {
  const gfx::ImageRef result = photo(40, 30), source = photo(40, 30);
  std::atomic<bool> cancel{false};
  engine::EffectContext ctx;
  ctx.job.cancel = &cancel;
  const FramedByStrokes framed = frameWithBrushstrokes(result, source, atlas(), 0xFFFFFFFFu, 20, 10,
                                                       engine::RunReporter(ctx));
  ASSERT_TRUE(framed.result && framed.source);
  EXPECT_TRUE(framed.problem.empty());
  ASSERT_EQ(framed.result->width(), 80);
  ASSERT_EQ(framed.source->width(), 80);
  ASSERT_EQ(framed.source->height(), 70);
  // The source gets the plain border: the colour up to and over its own outermost ring, no strokes.
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool inner = x > 20 && y > 20 && x < 59 && y < 49;
      ASSERT_EQ(framed.source->row(y)[x], inner ? source->row(y - 20)[x - 20] : 0xFFFFFFFFu) << x << "," << y;
    }

  // The composition has no cancel: a run cancelled from the start still makes both pictures.
  cancel = true;
  const FramedByStrokes cancelled = frameWithBrushstrokes(result, source, atlas(), 0xFFFFFFFFu, 20, 10,
                                                          engine::RunReporter(ctx));
  ASSERT_TRUE(cancelled.result && cancelled.source);
  EXPECT_EQ(cancelled.result->width(), 80);
  EXPECT_TRUE(cancelled.problem.empty());
}

TEST(FrameWithBrushstrokes, NothingIsMadeWithoutStampsOrForABorderTooWide) {
  const gfx::ImageRef result = photo(40, 30), source = photo(40, 30);
  const engine::EffectContext ctx;
  const FramedByStrokes noStamps = frameWithBrushstrokes(result, source, atlas(false), 0xFFFFFFFFu, 20, 10,
                                                         engine::RunReporter(ctx));
  EXPECT_FALSE(noStamps.result || noStamps.source);
  const FramedByStrokes tooWide = frameWithBrushstrokes(result, source, atlas(), 0xFFFFFFFFu, 17000, 10,
                                                        engine::RunReporter(ctx));
  EXPECT_FALSE(tooWide.result || tooWide.source);
  EXPECT_NE(tooWide.problem.find("too wide"), std::string::npos);
}
