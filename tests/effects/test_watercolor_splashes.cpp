// Watercolor splashes: its schedule, stamp axes, small and strip pictures, cancelling, and the
// pictures it shows along the way.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <set>

#include "effects/effect_table.h"
#include "effects/painting/watercolor_splashes.h"
#include "engine/effect_engine.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace painting_fixtures;
using namespace effects::watercolor_splashes;

namespace {

// A 2048-wide sheet of one row whose first `n` cells hold a round opaque dab.
gfx::ImageRef dabSheet(int n = 3) {
  return picture(2048, 256, [&](int x, int y) -> uint32_t {
    const int dx = x % 256 - 128, dy = y - 128;
    return x / 256 < n && dx * dx + dy * dy < 100 * 100 ? 0xFF000000u : 0u;
  });
}

engine::EffectContext sheetContext(bool erase = true) {
  auto c = finalContext(erase);
  c.inputs.brushSheet = dabSheet();
  return c;
}

const std::array<int, 5> kSmall{0, 4, 50, 50, 80};  // stamps of 3..20 pixels

TEST(WatercolorSplashes, Schedule) {
  struct Case {
    std::array<int, 5> p;
    int lastPass, minSize, maxSize;
  } cases[] = {{{10, 70, 50, 0, 80}, 10, 51, 358},   {{10, 70, 50, 50, 80}, 12, 51, 358},
               {{10, 70, 50, 100, 80}, 14, 51, 358}, {{100, 0, 50, 50, 80}, 12, 512, 512},
               {{0, 0, 50, 50, 80}, 12, 0, 0},       {{0, 30, 50, 50, 80}, 12, 3, 154}};
  for (const Case& c : cases) {
    const Settings s(effect_runs::sliderRun({c.p[0], c.p[1], c.p[2], c.p[3], c.p[4]}));
    EXPECT_EQ(s.lastPass, c.lastPass);
    EXPECT_EQ(s.minSize, c.minSize);
    EXPECT_EQ(s.maxSize, c.maxSize);
    for (int p = 0; p <= s.lastPass; ++p) EXPECT_EQ(passOf(s, p, true, 1000, 800).grid, p < 2) << p;
    EXPECT_EQ(passOf(s, 0, true, 1000, 800).size, c.maxSize);
    EXPECT_EQ(passOf(s, s.lastPass, true, 1000, 800).size, c.minSize);
  }
  // Both size sliders at 0: one-pixel stamps, a grid step of 1 and 200 placements per random pass.
  const Settings zero(effect_runs::sliderRun({0, 0, 50, 50, 80}));
  const Pass tiny = passOf(zero, 5, true, 1000, 800);
  EXPECT_EQ(tiny.stampSize, 1);
  EXPECT_EQ(tiny.gridStep, 1);
  EXPECT_EQ(tiny.placements, 200);
  // Painting over halves the error level and quarters the acceptance threshold.
  const Settings s(effect_runs::sliderRun({10, 70, 50, 50, 80}));
  EXPECT_EQ(passOf(s, 6, false, 1000, 800).errorLevel, passOf(s, 6, true, 1000, 800).errorLevel / 2);
  EXPECT_EQ(passOf(s, 6, false, 1000, 800).threshold, passOf(s, 6, true, 1000, 800).threshold / 4);
  EXPECT_FLOAT_EQ(Settings(effect_runs::sliderRun({0, 0, 0, 0, 0})).alpha, 0.1f);
}

TEST(WatercolorSplashes, StampAxisAngle) {
  const auto bar = [](auto inside) {
    return picture(64, 64, [&](int x, int y) { return inside(x, y) ? 0xFF000000u : 0u; });
  };
  EXPECT_FLOAT_EQ(stampAxisAngle(bar([](int x, int y) { return y >= 30 && y < 34 && x >= 4 && x < 60; })), 0.0f);
  EXPECT_NEAR(stampAxisAngle(bar([](int x, int y) { return std::abs(x - y) < 3; })), M_PI / 4, 1e-5);
  // Too little paint (mass below 1000) and faint paint (alpha below 21) give 0.
  EXPECT_EQ(stampAxisAngle(bar([](int x, int y) { return std::abs(x - y) < 1 && x < 3; })), 0.0f);
  EXPECT_EQ(stampAxisAngle(picture(64, 64, [](int x, int y) { return std::abs(x - y) < 3 ? 0x14000000u : 0u; })), 0.0f);
  EXPECT_EQ(stampAxisAngle(nullptr), 0.0f);
}

TEST(WatercolorSplashes, PicturesUnderTenPixelsAreLeftAlone) {
  const auto ctx = sheetContext();
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {1, 40}, {40, 1}, {9, 9}, {9, 300}}) {
    auto dest = filled(w, h, 0x80402010u);
    // Nothing to do: the engine then keeps the document as it is.
    EXPECT_THROW(run(effects::applyWatercolorSplashes, photo(w, h), *dest, kSmall, false, ctx), engine::NothingToDo);
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x80402010u) << w << "x" << h;
  }
}

TEST(WatercolorSplashes, StripsFarWiderThanHighArePainted) {
  // 6000 x 10: the gradient map is 256 x 1, not 256 x 0.
  const auto src = photo(6000, 10);
  auto dest = gfx::Surface::make(6000, 10);
  run(effects::applyWatercolorSplashes, src, *dest, kSmall, false, sheetContext());
  int painted = 0;
  for (uint32_t p : pixelsOf(*dest)) painted += p != 0xFFFFFFFFu;
  EXPECT_GT(painted, 6000 * 10 / 2);
}

TEST(WatercolorSplashes, PaintsThePhotoAndCopesWithoutStamps) {
  const auto src = photo(120, 90);
  auto dest = gfx::Surface::make(120, 90);
  run(effects::applyWatercolorSplashes, src, *dest, kSmall, false, sheetContext());
  const auto px = pixelsOf(*dest);
  EXPECT_TRUE(validPremultiplied(px));
  int64_t err = 0;
  for (size_t n = 0; n < px.size(); ++n)
    err += std::abs(int((px[n] >> 16) & 0xFF) - int((src->data()[n] >> 16) & 0xFF));
  EXPECT_LT(err / int64_t(px.size()), 40);

  // A sheet without a usable cell: the prepared canvas stays.
  auto blank = gfx::Surface::make(120, 90);
  auto ctx = finalContext();
  ctx.inputs.brushSheet = dabSheet(0);
  run(effects::applyWatercolorSplashes, src, *blank, kSmall, false, ctx);
  for (uint32_t p : pixelsOf(*blank)) ASSERT_EQ(p, 0xFFFFFFFFu);
}

// The stamps cut from a sheet are kept for the runs that follow; another sheet must get its own.
TEST(WatercolorSplashes, EachSheetPaintsWithItsOwnStamps) {
  const auto src = photo(120, 90);
  const auto paint = [&](const gfx::ImageRef& sheet) {
    rtl::globalRandom().setSeed(4711);
    auto ctx = finalContext();
    ctx.inputs.brushSheet = sheet;
    auto dest = gfx::Surface::make(120, 90);
    run(effects::applyWatercolorSplashes, src, *dest, kSmall, false, ctx);
    return pixelsOf(*dest);
  };
  // Long dabs lying at a slant: other masks and other axes than the round ones.
  const auto slanted = picture(2048, 256, [](int x, int y) -> uint32_t {
    const int dx = x % 256 - 128, dy = y - 128, u = dx + dy, v = dx - dy;
    return x / 256 < 3 && u * u + 16 * v * v < 160 * 160 ? 0xFF000000u : 0u;
  });
  const auto round = dabSheet();
  const auto first = paint(round);
  EXPECT_NE(paint(slanted), first);
  EXPECT_EQ(paint(round), first);
}

// Both leave by RunCancelled before touching the destination; the engine keeps what was shown.
TEST(WatercolorSplashes, ACancelledRunEndsQuietlyAndAStalePreviewToo) {
  const auto src = photo(100, 80);
  std::atomic<bool> cancel{true};
  auto ctx = sheetContext();
  ctx.job.cancel = &cancel;
  auto dest = filled(100, 80, 0x12345678u);
  EXPECT_THROW(run(effects::applyWatercolorSplashes, src, *dest, kSmall, false, ctx), engine::RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x12345678u);

  PreviewContext stale;
  stale.ctx.inputs.brushSheet = dabSheet();
  stale.current = 2;
  EXPECT_THROW(run(effects::applyWatercolorSplashes, src, *dest, kSmall, true, stale.ctx), engine::RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x12345678u);
}

TEST(WatercolorSplashes, ThroughTheEngine_EachShownPictureKeepsItsOwnPixelsAndPercent) {
  rtl::setMainThread();
  RecordingWindow w;
  w.document.source = photo(160, 120);
  w.document.result = w.document.source;
  w.previewBoxWidth = 160;
  w.previewBoxHeight = 120;
  w.options.eraseBackground = true;
  w.options.customBrushes[engine::BrushSheet::Watercolor].on = true;
  w.options.customBrushes[engine::BrushSheet::Watercolor].sheet = dabSheet();
  auto& engine = engine::EffectEngine::instance();
  // The blocks run only after the whole run: each must still show the picture and percent it was
  // queued with, not what the run last left in a shared slot.
  engine.start(w.session, effects::effectNumbered(303), {0, 4, 50, 50, 80});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  // The engine's 0 as the run starts, then each pass's value; values inside a pass show between them
  // when a pass takes long enough for the throttle to let them through.
  const std::vector<double>& shown = w.shownProgress;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 0);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  for (int pass : {1, 9, 16, 24, 32, 39, 47, 55, 63, 70, 78, 86, 93, 100})
    EXPECT_NE(std::find(shown.begin(), shown.end(), pass), shown.end()) << pass;
  EXPECT_GE(w.hides, 1);
  // The prepared canvas, 13 passes, then the engine installs the result.
  ASSERT_EQ(w.shown.size(), 15u);
  std::set<uint64_t> distinct;
  for (const auto& [img, px] : w.shown) {
    EXPECT_EQ(pixelsOf(img), px);
    distinct.insert(img->uniqueId());
  }
  EXPECT_GE(distinct.size(), 14u);
  for (uint32_t p : w.shown.front().second) ASSERT_EQ(p, 0xFFFFFFFFu);
  EXPECT_NE(w.shown[1].second, w.shown.back().second);

  // The run cuts its stamps from the sheet it started with: a sheet swapped in meanwhile is not used.
  w.shown.clear();
  w.options.customBrushes[engine::BrushSheet::Watercolor].sheet = dabSheet(0);
  engine.start(w.session, effects::effectNumbered(303), {0, 4, 50, 50, 80});
  w.options.customBrushes[engine::BrushSheet::Watercolor].sheet = dabSheet();
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  for (uint32_t p : pixelsOf(w.document.result)) ASSERT_EQ(p, 0xFFFFFFFFu);

  // A preview ends in the preview box, with the progress display left alone.
  const int hides = w.hides;
  w.installedPreview = nullptr;
  engine.startPreview(w.session, effects::effectNumbered(303), {0, 4, 50, 50, 80}, w.previewCrop());
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  EXPECT_TRUE(w.installedPreview);
  EXPECT_EQ(w.hides, hides);
}

}  // namespace
