// Felt-tip pen: marker strokes over the canvas, then grey strokes along strong edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/felt_tip_pen.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "ink_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using effect_runs::runRoutine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace ink_fixtures;

namespace {
void expectPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], a = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, a) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, a) << x << "," << y;
      ASSERT_LE(p & 0xFF, a) << x << "," << y;
    }
}

std::vector<uint32_t> marker(const gfx::ImageRef& src, std::array<int, 5> p, bool preview, uint32_t seed,
                             const EffectContext* ctx = nullptr) {
  auto dest = gfx::Surface::make(src->width(), src->height());
  rtl::globalRandom().setSeed(seed);
  std::atomic<uint64_t> current{1};
  const EffectContext own = preview ? previewContext(current, 1) : finalContext();
  runRoutine(effects::applyFeltTipPen, src, *dest, p, preview, ctx ? ctx : &own);
  return pixelsOf(*dest);
}

std::array<int, 5> markerDefaults() { return effect_runs::defaultsOf(202); }

TEST(FeltTipPen, DrawsFromTheProcessWideGeneratorInItsFixedOrder) {
  // Columns 0 and 1 black, column 2 white, stroke on every pixel: the black border points take hatching
  // strokes (6 draws each: keep, angle, length, width, jx, jy), the black centre point lies on an edge
  // (5 draws, no angle), white points take none, and the picture is too small for edge strokes.
  auto s = gfx::Surface::make(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) s->row(y)[x] = x < 2 ? 0xFF000000u : 0xFFFFFFFFu;
  const auto src = s->snapshot();
  marker(src, {100, 70, 30, 5, 40}, false, 1234);
  rtl::LegacyRandom expected(1234);
  for (int i = 0; i < 5 * 6 + 5; ++i) expected.random();
  EXPECT_EQ(rtl::globalRandom().seed(), expected.seed());

  // The same seed gives the same picture; the running sequence gives another one next time.
  const auto photo = blotches(90, 70, 4);
  const auto first = marker(photo, markerDefaults(), false, 77);
  EXPECT_EQ(marker(photo, markerDefaults(), false, 77), first);
  auto dest = gfx::Surface::make(90, 70);
  const EffectContext ctx = finalContext();
  runRoutine(effects::applyFeltTipPen, photo, *dest, markerDefaults(), false, &ctx);
  EXPECT_NE(pixelsOf(*dest), first);
}

TEST(FeltTipPen, BrightPicturesGetNoStrokes) {
  const auto bright = solidImage(40, 30, 0xFFFCFCFCu);
  const auto out = marker(bright, markerDefaults(), true, 5);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q == 0xFFFFFFFFu; }));
  EXPECT_EQ(rtl::globalRandom().seed(), 5u);  // not a single draw
}

TEST(FeltTipPen, StrokesDarkenTheDarkParts) {
  auto s = gfx::Surface::make(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) s->row(y)[x] = x < 30 ? 0xFF203040u : 0xFFFFFFFFu;
  const auto out = marker(s->snapshot(), markerDefaults(), false, 9);
  EXPECT_LT(out[20 * 60 + 10] & 0xFF, 0xC0u);  // marker ink on the dark half
  EXPECT_EQ(out[20 * 60 + 55], 0xFFFFFFFFu);   // the bright half stays paper
}

// A tall photo takes more steps than there are percents: the progress moves at each of them, not
// only when a whole percent is passed, and climbs to its end without going back.
TEST(FeltTipPen, ProgressMovesAtEveryStep) {
  rtl::setMainThread();
  FakeWindow w;
  EffectContext ctx;
  w.bindFinalRun(ctx);
  {
    const testing_support::FastClock clock;
    marker(solidImage(20, 1200, 0xFF203040u), markerDefaults(), false, 9, &ctx);
  }
  rtl::pumpMainThreadCalls();
  const std::vector<double>& shown = w.shownProgress;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GT(std::set<double>(shown.begin(), shown.end()).size(), 150u);
  ASSERT_FALSE(shown.empty());
  EXPECT_DOUBLE_EQ(shown.back(), 100.0);
}

// A script's stroke length beyond twice the slider's top paints what twice the top paints; inside that
// the length still tells.
TEST(FeltTipPen, StrokeLengthsBeyondTwiceTheTopAreHeldThere) {
  auto s = gfx::Surface::make(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) s->row(y)[x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 6);
  const gfx::ImageRef photo = s->snapshot();
  const auto held = marker(photo, {65, 70, 200, 5, 40}, false, 3);
  EXPECT_EQ(marker(photo, {65, 70, INT_MAX, 5, 40}, false, 3), held);
  EXPECT_EQ(marker(photo, {65, 70, 5000, 5, 40}, false, 3), held);
  EXPECT_NE(marker(photo, {65, 70, 100, 5, 40}, false, 3), held);
}

TEST(FeltTipPen, PaintsOverTheCanvasCapturedAtTheStart) {
  const auto bright = solidImage(20, 10, 0xFFFFFFFFu);
  EffectContext ctx;
  ctx.inputs.eraseBackground = false;
  ctx.inputs.canvas = solidImage(20, 10, 0xFF3366CCu);
  auto out = marker(bright, markerDefaults(), false, 1, &ctx);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q == 0xFF3366CCu; }));

  // Without a canvas the strokes go over Dest as it came.
  ctx.inputs.canvas = nullptr;
  auto dest = gfx::Surface::make(20, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) dest->row(y)[x] = 0xFF00FF00u;
  runRoutine(effects::applyFeltTipPen, bright, *dest, markerDefaults(), false, &ctx);
  EXPECT_EQ(dest->row(5)[5], 0xFF00FF00u);

  ctx.inputs.eraseBackground = true;
  out = marker(bright, markerDefaults(), false, 1, &ctx);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint32_t q) { return q == 0xFFFFFFFFu; }));
}

TEST(FeltTipPen, TransparencyOfTheSourceComesBackPremultiplied) {
  const auto src = blotches(64, 48, 8, true);
  for (bool preview : {false, true}) {
    auto dest = gfx::Surface::make(64, 48);
    std::atomic<uint64_t> current{1};
    const EffectContext ctx = preview ? previewContext(current, 1) : finalContext();
    runRoutine(effects::applyFeltTipPen, src, *dest, {100, 100, 30, 20, 100}, preview, &ctx);
    expectPremultiplied(*dest);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_LE(dest->row(y)[x] >> 24, src->row(y)[x] >> 24);
    const auto clear = solidImage(16, 16, 0u);
    const auto none = marker(clear, markerDefaults(), preview, 3);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint32_t q) { return q == 0u; }));
  }
}

TEST(FeltTipPen, ExtremeScriptValuesAndTinyPictures) {
  const std::array<int, 5> extremes[] = {{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
                                         {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
                                         {100, 100, 100000, 100, 100}};
  for (const auto& size : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {40, 30}})
    for (const auto& p : extremes) {
      const auto src = blotches(size.first, size.second, 2);
      for (bool preview : {false, true}) {
        const auto out = marker(src, effects::kFeltTipPenEffect.routineValues(p), preview, 6);
        ASSERT_EQ(out.size(), size_t(size.first) * size.second);
        EXPECT_EQ(out[0] >> 24, 255u);
      }
    }
}

TEST(FeltTipPen, StalePreviewsAndCancelledRunsStopWithoutDrawing) {
  const auto src = blotches(120, 90, 12);
  auto dest = gfx::Surface::make(120, 90);
  std::atomic<uint64_t> current{2};
  const EffectContext stale = previewContext(current, 1);
  rtl::globalRandom().setSeed(42);
  runRoutine(effects::applyFeltTipPen, src, *dest, markerDefaults(), true, &stale);
  EXPECT_EQ(dest->row(45)[60], 0u);  // no background, no strokes
  EXPECT_EQ(rtl::globalRandom().seed(), 42u);

  std::atomic<bool> cancel{true};
  EffectContext fin;
  fin.job.cancel = &cancel;
  runRoutine(effects::applyFeltTipPen, src, *dest, markerDefaults(), false, &fin);  // ends in the edge field
  EXPECT_EQ(dest->row(45)[60], 0u);
}

}  // namespace
