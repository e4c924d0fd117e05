// The manual brush without widgets: stamps, spacing, the mask's bounds, the patch a stroke runs on and
// the blend through the mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/panels/manual_brush/stroke_application.h"
#include "app/panels/manual_brush/stroke_mask.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "engine/session.h"
#include "gfx/pixel_buffer.h"
#include "gfx/surface.h"
#include "rtl/main_thread.h"

namespace {

using app::StrokeMask;
using app::ViewMapping;

gfx::ImageRef solid(int w, int h, uint32_t px) {
  auto b = gfx::PixelBuffer::allocate(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(b->row(y), w, px);
  return gfx::Image::adopt(std::move(*b), (px >> 24) == 0xFF);
}

TEST(StampProfile, HardSoftAndHalfSoft) {
  struct Case {
    float softness, distance, expected;
  };
  // Radius 10: soft 0 is a disc with a one-pixel rim, soft 0.5 opaque to 5 then linear, soft 1 linear
  // from the centre.
  for (const Case& c : {Case{0, 0, 1},
                        {0, 9, 1},
                        {0, 10, 0.5f},
                        {0, 11, 0},
                        {0.5f, 5, 1},
                        {0.5f, 7.5f, 0.5f},
                        {0.5f, 10, 0},
                        {1, 0, 1},
                        {1, 5, 0.5f},
                        {1, 10, 0}})
    EXPECT_NEAR(app::stampCoverage(c.distance, 10, c.softness), c.expected, 1e-5) << c.softness << " at " << c.distance;
  EXPECT_EQ(app::stampCoverage(0, 0, 0.5f), 0);  // a brush of size 0
}

TEST(StrokeSpacing, StampsLandEveryFifthOfTheBrushSize) {
  struct Case {
    float size, jump;
    int stamps;  // after the first one
  };
  for (const Case& c : {Case{100, 50, 2}, {100, 19, 0}, {100, 20, 1}, {3, 5, 5}, {3, 0.5f, 0}, {100, 0, 0}}) {
    StrokeMask m;
    m.reset(400, 300);
    m.setBrush(c.size, 0.5f);
    m.beginStroke({100, 100}, {});
    m.strokeTo({100 + c.jump, 100}, {});
    EXPECT_EQ(m.stampCount() - 1, c.stamps) << "size " << c.size << " jump " << c.jump;
  }
}

TEST(StrokeMapping, ZoomKeepsTheScreenSizeAndPanShiftsThePicture) {
  // Size 40 at zoom 1 covers ~40 picture pixels; at zoom 2 ~20, at the pan-shifted place.
  StrokeMask m;
  m.reset(400, 300);
  m.setBrush(40, 0);
  m.beginStroke({100, 100}, {});
  m.commit();
  EXPECT_EQ(m.maskBounds(), (gfx::IRect{80, 80, 40, 40}));
  m.clear();
  m.beginStroke({100, 100}, ViewMapping{2, {-100, 20}});  // picture point (100, 40)
  m.commit();
  EXPECT_EQ(m.maskBounds(), (gfx::IRect{90, 30, 20, 20}));
}

TEST(StrokeMask, BoundsAreClippedAndCountOpaquePixels) {
  StrokeMask m;
  m.reset(200, 100);
  m.setBrush(60, 0);
  m.beginStroke({0, 0}, {});
  m.commit();
  // A stamp on the corner: never negative, and the opaque middle counts (alpha 255).
  EXPECT_EQ(m.maskBounds(), (gfx::IRect{0, 0, 30, 30}));
  EXPECT_EQ(m.mask().at(0, 0), 255);
  m.beginStroke({199, 99}, {});
  m.commit();
  EXPECT_EQ(m.maskBounds(), (gfx::IRect{0, 0, 200, 100}));
  const gfx::ImageRef img = m.maskImage();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->row(0)[0], 0xFFFFFFFFu);  // white, coverage in alpha
  EXPECT_EQ(img->row(50)[100], 0u);

  // Stamps more than half a stamp beyond the picture leave nothing; a brush of size 0 paints nothing.
  m.clear();
  m.beginStroke({-40, 50}, {});
  m.commit();
  EXPECT_TRUE(m.maskBounds().empty());
  m.setBrush(0, 0.5f);
  m.beginStroke({50, 50}, {});
  m.strokeTo({150, 50}, {});
  m.commit();
  EXPECT_TRUE(m.maskBounds().empty());
}

TEST(StrokeMask, StrokesBuildUpUntilCleared) {
  StrokeMask m;
  m.reset(300, 100);
  m.setBrush(20, 0);
  m.beginStroke({50, 50}, {});
  m.commit();  // as when the pointer leaves mid-stroke: kept for the next stroke
  m.beginStroke({250, 50}, {});
  m.commit();
  EXPECT_EQ(m.maskBounds(), (gfx::IRect{40, 40, 220, 20}));
  const app::MaskPatch p = m.maskPatch();
  EXPECT_EQ(p.at(50, 50), 255);
  EXPECT_EQ(p.at(150, 50), 0);
  m.clear();
  EXPECT_TRUE(m.maskBounds().empty());
  EXPECT_TRUE(m.maskPatch().bounds.empty());
}

TEST(StrokePatch, GrowsByOnePercentAndFourPixelsClippedToThePicture) {
  struct Case {
    gfx::IRect bounds;
    int w, h;
    gfx::IRect expected;
  };
  for (const Case& c : {Case{{500, 400, 20, 30}, 2000, 1000, {476, 386, 68, 58}},
                        {{0, 0, 10, 10}, 2000, 1000, {0, 0, 34, 24}},
                        {{1990, 995, 10, 5}, 2000, 1000, {1966, 981, 34, 19}},
                        {{2100, 0, 10, 10}, 2000, 1000, {}},
                        {{-50, -50, 60, 60}, 100, 100, {0, 0, 15, 15}}})
    EXPECT_EQ(app::strokePatch(c.bounds, c.w, c.h), c.expected) << c.bounds.x << "," << c.bounds.y;
}

TEST(StrokeBlend, OnlyTheMaskChangesWithTheOpacity) {
  const auto result = solid(40, 30, 0xFF000000u);
  const auto effect = solid(20, 10, 0xFFFFFFFFu);
  app::MaskPatch mask;
  mask.width = 40;
  mask.height = 30;
  mask.bounds = {12, 12, 4, 2};
  mask.alpha.assign(8, 255);
  mask.alpha[1] = 128;
  const auto out = app::blendThroughMask(result, *effect, {10, 10, 20, 10}, mask, 0.5f);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->row(12)[12], 0xFF808080u);  // full coverage, half opacity
  EXPECT_EQ(out->row(12)[13], 0xFF404040u);  // soft edge, half opacity
  int changed = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) changed += out->row(y)[x] != 0xFF000000u;
  EXPECT_EQ(changed, 8);
  EXPECT_EQ(result->row(12)[12], 0xFF000000u);  // the old result is untouched

  // A mask made for a larger picture and a patch beyond the result are cut, not read past their ends.
  app::MaskPatch wide;
  wide.width = 80;
  wide.height = 60;
  wide.bounds = {30, 20, 40, 30};
  wide.alpha.assign(size_t(40 * 30), 255);
  const auto cut = app::blendThroughMask(result, *effect, {30, 25, 20, 10}, wide, 1);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->row(29)[39], 0xFFFFFFFFu);
  EXPECT_EQ(cut->row(24)[39], 0xFF000000u);
}

TEST(StrokeApplication, TheEffectRunsOnThePatchAndPaintsOverTheResult) {
  rtl::setMainThread();
  StrokeMask m;
  m.reset(300, 200);
  m.setBrush(30, 0);
  m.beginStroke({150, 100}, {});
  m.commit();
  app::StrokeJob job;
  job.mask = m.maskPatch();
  job.effect = &effects::effectNumbered(201);  // stippling
  job.values = {50, 50, 50, 50, 50};
  job.source = solid(300, 200, 0xFF3070B0u);
  job.result = solid(300, 200, 0xFF20C040u);
  const gfx::ImageRef out = app::applyStroke(nullptr, job);
  ASSERT_TRUE(out);
  const gfx::IRect b = job.mask.bounds;
  int inside = 0, outside = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const bool changed = out->row(y)[x] != 0xFF20C040u;
      const bool in = x >= b.x && y >= b.y && x < b.right() && y < b.bottom();
      (in ? inside : outside) += changed;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  // No mask, no pictures: nothing to paint.
  job.mask = {};
  EXPECT_FALSE(app::applyStroke(nullptr, job));
}

TEST(StrokeApplication, TheCanvasTravelsWithTheStrokesRunOnly) {
  // With erase off the effect paints over the patch it is handed, not over the session's result.
  rtl::setMainThread();
  engine::RunObserver observer;
  engine::Session session(observer);
  const uint32_t photo = 0xFFC86432u;
  session.document.source = solid(200, 150, photo);
  session.document.result = solid(200, 150, 0xFF000000u);
  session.options.eraseBackground = false;
  auto& engine = engine::EffectEngine::instance();
  auto dest = gfx::Surface::make(20, 16);
  ASSERT_TRUE(engine.runNowOver(&session, solid(20, 16, photo), solid(20, 16, photo), *dest,
                                effects::effectNumbered(501), {30, 55, 85, 40, 20}));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dest->row(y)[x], photo) << x << "," << y;
}

}  // namespace
