// Impasto brushstrokes: the pass schedule, small and transparent pictures, reproducible runs with
// strokes that reach across the parallel bands, and what a run hands to the window.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/impasto.h"
#include "engine/effect_engine.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace engine;
using namespace painting_fixtures;
using effects::impasto::passFor;
using effects::impasto::Settings;

namespace {

// One row of brush cells: the first four hold long strokes turned by 0, 45, 90 and 135 degrees.
gfx::ImageRef strokeSheet() {
  return picture(2048, 256, [](int x, int y) -> uint32_t {
    const int k = x / 256;
    if (k >= 4) return 0u;
    const double c = std::cos(k * M_PI / 4), s = std::sin(k * M_PI / 4);
    const double dx = x % 256 - 128, dy = y - 128, u = c * dx + s * dy, v = -s * dx + c * dy;
    return (u * u) / (110.0 * 110) + (v * v) / (35.0 * 35) < 1 ? 0xFF000000u : 0u;
  });
}

EffectContext context(bool erase = true, gfx::ImageRef sheet = strokeSheet(), int count = 4) {
  EffectContext c;
  c.inputs.brushSheet = std::move(sheet);
  c.inputs.brushCount = count;
  c.inputs.eraseBackground = erase;
  return c;
}

const std::array<int, 5> kQuick{2, 8, 50, 0, 100};  // strokes of 41 down to 10 pixels, 9 passes

std::vector<uint32_t> paint(const gfx::ImageRef& src, const std::array<int, 5>& p, const EffectContext& ctx,
                            bool preview = false) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  run(effects::applyImpasto, src, *dest, p, preview, ctx);
  return pixelsOf(*dest);
}

struct WorkerCount {
  explicit WorkerCount(int n) { rtl::setWorkerCount(n); }
  ~WorkerCount() { rtl::setWorkerCount(0); }
};

TEST(ImpastoSettings, PassScheduleFromTheSliders) {
  const Settings d(effect_runs::sliderRun({10, 50, 50, 50, 100}));
  EXPECT_EQ(d.minSize, 51);
  EXPECT_EQ(d.maxSize, 256);
  EXPECT_EQ(d.lastPass, 16);
  EXPECT_EQ(d.skipLimit, 42);
  EXPECT_EQ(d.refineBase, 7);
  const int sizes[] = {256, 209, 171, 140, 116, 97, 82, 72, 64, 59, 55, 53, 52, 51, 51, 51, 51};
  for (int k = 0; k <= 16; ++k) {
    const auto p = passFor(d, k, 1, true);
    EXPECT_EQ(p.brushSize, sizes[k]) << k;
    EXPECT_EQ(p.stochastic, k >= 12) << k;
    EXPECT_EQ(p.skipCheck, k == 0) << k;
    EXPECT_EQ(p.densityLayers, p.stochastic ? 1 : 2) << k;
    EXPECT_EQ(p.refineCount * (2 * p.sideSteps + 1), p.workBrushSize >= 40 ? 63 : 9) << k;
  }
  EXPECT_FALSE(passFor(d, 0, 1, false).skipCheck);  // painting over: even the first grid skips matches
  EXPECT_EQ(passFor(d, 0, 2, true).workBrushSize, 128);

  struct Case {
    std::array<int, 5> p;
    int minSize, maxSize, lastPass, skipLimit, refineBase;
    float opacity;
  } cases[] = {
      {{10, 50, 50, 0, 100}, 51, 256, 8, 65, 2, 1.0f},
      {{10, 50, 50, 100, 0}, 51, 256, 18, 20, 12, 0.05f},      // opacity 0 still paints faintly
      {{0, 0, 0, 50, 50}, 3, 3, 16, 42, 7, 0.5f},              // 3-pixel strokes at the end
      {{40, 20, 50, 50, 100}, 205, 205, 16, 42, 7, 1.0f},      // max below min: one size throughout
      {{-9, 9999, -5, 900, 9000}, 3, 2048, 18, 20, 12, 1.0f},  // script values beyond the sliders
  };
  for (const auto& c : cases) {
    // As the engine hands them: held to the sliders' hard ranges.
    const Settings s(effect_runs::sliderRun(effects::kImpastoEffect.routineValues(c.p)));
    EXPECT_EQ(s.minSize, c.minSize);
    EXPECT_EQ(s.maxSize, c.maxSize);
    EXPECT_EQ(s.lastPass, c.lastPass);
    EXPECT_EQ(s.skipLimit, c.skipLimit);
    EXPECT_EQ(s.refineBase, c.refineBase);
    EXPECT_FLOAT_EQ(s.opacity, c.opacity);
    EXPECT_EQ(passFor(s, s.lastPass, 1, true).brushSize, c.minSize);
    EXPECT_EQ(passFor(s, 0, 1, true).brushSize, c.maxSize);
  }
  EXPECT_EQ(Settings(effect_runs::sliderRun({10, 50, 0, 50, 100})).iterations, 0);
  EXPECT_EQ(passFor(Settings(effect_runs::sliderRun({10, 50, 39, 50, 100})), 0, 1, true).densityLayers, 1);
  EXPECT_EQ(passFor(Settings(effect_runs::sliderRun({10, 50, 80, 50, 100})), 0, 1, true).densityLayers, 3);
  // Above 1,920,000 pixels the search runs at half size, unless the quality is at its top.
  EXPECT_EQ(d.scaleFactor(1600, 1200), 1);
  EXPECT_EQ(d.scaleFactor(1601, 1200), 2);
  EXPECT_EQ(Settings(effect_runs::sliderRun({10, 50, 50, 98, 100})).scaleFactor(1601, 1200), 1);
}

// Under 50 pixels a side there is nothing to paint: the run says so and the engine keeps the document,
// instead of installing the bare canvas as the result.
TEST(Impasto, SmallPicturesHaveNothingToDo) {
  for (const auto& [w, h] : {std::pair{1, 1}, {1, 300}, {300, 1}, {2, 2}, {49, 400}, {400, 49}}) {
    for (const bool holes : {false, true}) {
      const auto src = photo(w, h, holes && w > 1);
      EXPECT_THROW(paint(src, kQuick, context()), engine::NothingToDo) << w << "x" << h;
      EXPECT_THROW(paint(src, kQuick, context(), true), engine::NothingToDo);
    }
  }
}

TEST(Impasto, PaintsThePhotoWithColorNeverAboveAlpha) {
  for (const bool holes : {false, true}) {
    const auto src = photo(160, 120, holes);
    const auto px = paint(src, kQuick, context());
    ASSERT_TRUE(validPremultiplied(px));
    int64_t err = 0;
    for (size_t n = 0; n < px.size(); ++n)
      err += std::abs(int((px[n] >> 16) & 0xFF) - int((src->data()[n] >> 16) & 0xFF));
    EXPECT_LT(err / int64_t(px.size()), 40) << holes;                    // the strokes follow the photo's colours
    EXPECT_NE(px, paint(src, kQuick, context(true, strokeSheet(), 0)));  // no brushes: nothing painted
  }
}

TEST(Impasto, HalfTransparentPhotoIsPaintedAtItsOwnColorStrength) {
  // Straight (200, 100, 50) at half alpha: strokes carry that colour at that alpha, not the
  // premultiplied bytes taken for a colour and darkened once more.
  const auto src = picture(120, 100, [](int, int) { return 0x80643219u; });
  const auto px = paint(src, kQuick, context());
  ASSERT_TRUE(validPremultiplied(px));
  int painted = 0;
  for (uint32_t p : px) {
    const int a = int(p >> 24);
    if (a < 64) continue;
    ++painted;
    const int red = int((p >> 16) & 0xFF) * 255 / a, green = int((p >> 8) & 0xFF) * 255 / a;
    EXPECT_NEAR(red, 200, 45);  // the relief lightens and shades a little
    EXPECT_NEAR(green, 100, 45);
  }
  EXPECT_GT(painted, 6000);
}

TEST(Impasto, SameSeedAndBandCountGiveTheSamePicture) {
  // 90 rows in up to 8 bands of 11: every stroke reaches over several neighbouring bands.
  const auto src = photo(200, 90, true);
  for (const int workers : {1, 3, 8}) {
    WorkerCount wc(workers);
    rtl::globalRandom().setSeed(77);
    const auto first = paint(src, kQuick, context());
    // The run took one step of the shared generator and drew everything else from its own.
    EXPECT_EQ(rtl::globalRandom().seed(), rtl::nextRandSeed(77));
    rtl::globalRandom().setSeed(77);
    EXPECT_EQ(paint(src, kQuick, context()), first) << workers;
    rtl::globalRandom().setSeed(78);
    EXPECT_NE(paint(src, kQuick, context()), first) << workers;
    ASSERT_TRUE(validPremultiplied(first));
  }
}

// The stamps cut from a sheet are kept for the runs that follow; another sheet, or another count of
// its cells, must get its own.
TEST(Impasto, EachSheetAndCountPaintWithTheirOwnStamps) {
  const auto src = photo(200, 90, true);
  const auto paintWith = [&](const gfx::ImageRef& sheet, int count) {
    rtl::globalRandom().setSeed(77);
    return paint(src, kQuick, context(true, sheet, count));
  };
  const auto strokes = strokeSheet();
  const auto dabs = picture(2048, 256, [](int x, int y) -> uint32_t {
    const int dx = x % 256 - 128, dy = y - 128;
    return x / 256 < 4 && dx * dx + dy * dy < 90 * 90 ? 0xFF000000u : 0u;
  });
  const auto first = paintWith(strokes, 4);
  EXPECT_NE(paintWith(strokes, 1), first);
  EXPECT_NE(paintWith(dabs, 4), first);
  EXPECT_EQ(paintWith(strokes, 4), first);
}

// Both leave by RunCancelled before the canvas is prepared; the engine keeps what was shown.
TEST(Impasto, CancelledRunsAndStalePreviewsLeaveTheDestinationAlone) {
  constexpr uint32_t kHandedIn = 0x80402010u;
  std::atomic<bool> cancel{true};
  EffectContext fin = context();
  fin.job.cancel = &cancel;
  auto dest = filled(120, 100, kHandedIn);
  EXPECT_THROW(run(effects::applyImpasto, photo(120, 100), *dest, kQuick, false, fin), RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, kHandedIn);
  std::atomic<uint64_t> current{2};
  EffectContext stale = context();
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &current;
  EXPECT_THROW(run(effects::applyImpasto, photo(120, 100), *dest, kQuick, true, stale), RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, kHandedIn);
}

TEST(Impasto, ThroughTheEngine_EachPassShowsItsOwnPictureFromTheCapturedSheet) {
  rtl::setMainThread();
  RecordingWindow w;
  w.document.source = photo(160, 120);
  w.document.result = w.document.source;
  w.options.eraseBackground = true;
  // The user's sheet has nothing on it when the run starts; the painted one swapped in while the run
  // goes on, and the erase option turned off, must not reach it.
  w.options.customBrushes[engine::BrushSheet::Impasto].on = true;
  w.options.customBrushes[engine::BrushSheet::Impasto].sheet = picture(2048, 256, [](int, int) { return 0u; });
  w.options.customBrushes[engine::BrushSheet::Impasto].count = 4;
  auto& engine = EffectEngine::instance();
  engine.start(w.session, effects::effectNumbered(304), {2, 8, 50, 0, 100});
  w.options.customBrushes[engine::BrushSheet::Impasto].sheet = strokeSheet();
  w.options.eraseBackground = false;
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  for (uint32_t p : pixelsOf(*gfx::Surface::makeFrom(*w.document.result))) ASSERT_EQ(p, 0xFFFFFFFFu);

  // With strokes: one picture per pass and the finished one, each its own image with its own pixels.
  w.options.eraseBackground = true;
  w.shown.clear();
  w.shownProgress.clear();
  w.document.result = w.document.source;
  engine.start(w.session, effects::effectNumbered(304), {2, 8, 50, 0, 100});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  EXPECT_FALSE(w.run.busy());
  ASSERT_GE(w.shown.size(), 10u);
  std::set<uint64_t> distinct;
  for (const auto& [img, px] : w.shown) {
    EXPECT_EQ(pixelsOf(*gfx::Surface::makeFrom(*img)), px);
    distinct.insert(img->uniqueId());
  }
  EXPECT_EQ(distinct.size(), w.shown.size());  // never one slot shown twice
  EXPECT_NE(w.shown.front().second, w.shown.back().second);
  // Each picture came with its own pass's percentage, counted from the first pass on (9 passes).
  const std::vector<int> percents(w.shownProgress.begin(), w.shownProgress.end());
  for (int pct : {0, 11, 22, 33, 44, 56, 67, 78, 89, 100})
    EXPECT_NE(std::find(percents.begin(), percents.end(), pct), percents.end()) << pct;
}

}  // namespace
