// Crosshatch: hatch tiles in grey picked by tone, loose lines and darkened contours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/crosshatch.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "print_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace print_fixtures;

namespace {
// Checks the crosshatch routine and its `smoothStep` helper, mostly on flat or two-tone pictures
// whose result can be worked out by hand. Slider values and a source go through `runRoutine` into
// a marked destination, whose pixels are then compared with paper 0xFF, ink 0x12 or the marker.
// Later tests cover out-of-range script values, pictures too small to draw, and runs stopped
// before or during the work. The cancellation tests depend on atomics that the context points to
// and that outlive the run.
std::array<int, 5> hatchDefaults() { return effect_runs::defaultsOf(204); }
TEST(Crosshatch, SmoothStepIsAHardStepWhenTheEdgesMeet) {
  // With equal edges the usual (x - a) / (b - a) divides by zero, so the value is decided by
  // comparison: 0 below the edge, 1 from the edge on.
  EXPECT_EQ(effects::smoothStep(1, 1, 0.99f), 0.0f);
  EXPECT_EQ(effects::smoothStep(1, 1, 1.0f), 1.0f);
  // Reversed edges are a hard step too. The plain formula would give t = 0.5 and a result of 0.5
  // here, but 1.5 is below the first edge, 2, so 0 is expected.
  EXPECT_EQ(effects::smoothStep(2, 1, 1.5f), 0.0f);
  EXPECT_FLOAT_EQ(effects::smoothStep(0, 2, 1), 0.5f);
  // Needs t clamped to 1: unclamped, t = 1.5 would give 2.25 * (3 - 3) = 0 instead of 1.
  EXPECT_EQ(effects::smoothStep(0, 2, 3), 1.0f);
}

TEST(Crosshatch, WhiteIsPaperAndBlackIsSolidInk) {
  auto white = marked(40, 30), black = marked(40, 30);
  runRoutine(effects::applyCrosshatch, solidImage(40, 30, 0xFFFFFFFFu), *white, hatchDefaults());
  runRoutine(effects::applyCrosshatch, solidImage(40, 30, 0xFF000000u), *black, hatchDefaults());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(white->row(y)[x], 0xFFFFFFFFu);
      // Solid ink is a dark grey of 18, not pure black.
      ASSERT_EQ(black->row(y)[x], 0xFF121212u);
    }
}

TEST(Crosshatch, TilesRepeatEvery256PixelsWithoutLooseness) {
  auto dest = marked(600, 40);
  // The second and fourth values are 0, leaving out loose lines and contours so that the bare
  // tiles can be compared.
  runRoutine(effects::applyCrosshatch, solidImage(600, 40, 0xFF808080u), *dest, {55, 0, 50, 0, 45});
  int paper = 0, ink = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x + 256 < 600; ++x) {
      ASSERT_EQ(dest->row(y)[x], dest->row(y)[x + 256]) << x << "," << y;
      const uint32_t v = dest->row(y)[x] & 0xFF;
      // Counting near-white and dark pixels keeps a flat picture, which repeats trivially, from
      // passing.
      paper += v == 255, ink += v < 100;
    }
  EXPECT_GT(paper, 0);  // grey is drawn as lines on paper, not as a flat grey
  EXPECT_GT(ink, 0);
}

TEST(Crosshatch, AlphaBelowTenIsTransparentAndAboveKeepsTheSourceAlpha) {
  // White at alpha 9 and at alpha 10 (premultiplied): the visible half is white paper at alpha 10,
  // its tone that of its straight colour.
  auto src = gfx::Surface::make(20, 20);
  // Premultiplied white has every channel equal to its alpha, so 0x09090909 and 0x0A0A0A0A are
  // both white and differ only in falling on either side of the threshold.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) src->row(y)[x] = x < 10 ? 0x09090909u : 0x0A0A0A0Au;
  auto dest = marked(20, 20);
  runRoutine(effects::applyCrosshatch, src->snapshot(), *dest, hatchDefaults());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dest->row(y)[x], x < 10 ? 0u : 0x0A0A0A0Au) << x << "," << y;
  // Black at alpha 128 is solid ink at alpha 128.
  runRoutine(effects::applyCrosshatch, solidImage(20, 20, 0x80000000u), *dest, hatchDefaults());
  // Ink 18 premultiplied by alpha 128 is 18 * 128 / 255, about 9, hence 0x09 in each channel.
  EXPECT_EQ(dest->row(10)[10], 0x80090909u);
}

TEST(Crosshatch, ScriptDensityAndContourValuesStayInRange) {
  // Density 167 and more raises black to a negative power; contours above 100 overshoot the ink.
  for (int p1 : {167, 200, 100000, 2000000000}) {
    auto dest = marked(32, 24);
    runRoutine(effects::applyCrosshatch, solidImage(32, 24, 0xFF000000u), *dest, {p1, 45, 50, 45, 45});
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(dest->row(y)[x], 0xFF121212u) << p1;
  }
  auto edge = gfx::Surface::make(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) edge->row(y)[x] = x < 20 ? 0xFF000000u : 0xFFFFFFFFu;
  for (const std::array<int, 5> p : {std::array<int, 5>{55, 45, 50, 300, 45},
                                     {-2000000000, 2000000000, -2000000000, 2000000000, -2000000000},
                                     {2000000000, -2000000000, 2000000000, -2000000000, 2000000000}}) {
    auto dest = marked(40, 30);
    runRoutine(effects::applyCrosshatch, edge->snapshot(), *dest, p);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t px = dest->row(y)[x];
        ASSERT_EQ(px >> 24, 255u);
        // Equal red and blue stand for grey here. A channel that overflowed into its neighbour
        // would break the match.
        ASSERT_EQ(px & 0xFF, (px >> 16) & 0xFF) << std::hex << px;
      }
  }
  auto dest = marked(40, 30);
  runRoutine(effects::applyCrosshatch, edge->snapshot(), *dest, {55, 0, 50, 300, 45});
  // Column 20 is the first white one beside the black half. A value below 0 that wasn't held would
  // wrap to a bright byte when packed into the pixel.
  EXPECT_EQ(dest->row(15)[20], 0xFF000000u);  // paper on the edge pushed past the ink, held at 0
}

TEST(Crosshatch, TinyPicturesLeaveDestAloneAndTwoByTwoWorks) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}}) {
    auto dest = marked(w, h);
    EXPECT_THROW(runRoutine(effects::applyCrosshatch, photoLike(w, h), *dest, hatchDefaults()), engine::NothingToDo);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dest->row(y)[x], kMarker);
  }
  auto dest = marked(2, 2);
  // Two by two is the smallest picture that must be drawn rather than refused.
  runRoutine(effects::applyCrosshatch, photoLike(2, 2), *dest, hatchDefaults());
  EXPECT_EQ(dest->row(1)[1] >> 24, 255u);
}

TEST(Crosshatch, DeterministicAndThePreviewDrawsTheSamePicture) {
  // At 300 pixels wide the picture passes the 256-pixel tile, so the comparison also covers the
  // repeat.
  const auto src = photoLike(300, 200);
  auto a = marked(300, 200), b = marked(300, 200);
  runRoutine(effects::applyCrosshatch, src, *a, hatchDefaults());
  runRoutine(effects::applyCrosshatch, src, *b, hatchDefaults(), true);
  EXPECT_TRUE(sameDest(*a, *b));
}

TEST(Crosshatch, ACancelledRunOrStalePreviewEndsAndLeavesDestAlone) {
  std::atomic<bool> cancel{true};
  EffectContext finalRun;
  finalRun.job.cancel = &cancel;
  std::atomic<uint64_t> generation{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &generation;
  const Routine r = effects::applyCrosshatch;
  for (const EffectContext* ctx : {&finalRun, &stale}) {
    auto dest = marked(64, 48);
    // Both stop conditions hold before the routine begins, so the exception must come before any
    // pixel reaches the destination.
    EXPECT_THROW(runRoutine(r, photoLike(64, 48), *dest, {10, 0, 100, 50, 60}, ctx->job.preview, ctx), RunCancelled);
    EXPECT_EQ(dest->row(20)[20], kMarker);
  }
}

TEST(Crosshatch, AStalePreviewStopsPartWayThrough) {
  const Routine r = effects::applyCrosshatch;
  std::atomic<uint64_t> generation{1};
  EffectContext ctx;
  ctx.job.preview = true;
  ctx.job.generation = 1;
  // Generation 1 matches at the start, so the preview is valid until the main thread stores 2. The
  // worker only reads the counter, and it is atomic because both threads use it at once.
  ctx.job.currentGeneration = &generation;
  const auto src = photoLike(4000, 3000);
  auto dest = marked(4000, 3000);
  bool aborted = false;
  std::thread worker([&] {
    try {
      runRoutine(r, src, *dest, {10, 0, 100, 50, 60}, true, &ctx);
    } catch (const RunCancelled&) {
      aborted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  generation = 2;  // a newer preview was asked for
  worker.join();
  EXPECT_TRUE(aborted);
  // The middle pixel stands in for the whole picture: an abandoned preview must not have painted
  // that far.
  EXPECT_EQ(dest->row(1500)[2000], kMarker);
}

}  // namespace
