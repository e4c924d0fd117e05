// Pencil Sketch 3: wandering strokes that follow the edges.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/pencil_sketch_3.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "pencil_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace pencil_fixtures;

namespace {
// Runs the sketch routine directly on small cards and flat pictures and checks what must hold for
// any drawing: opaque or premultiplied pixels, grey strokes unless the fifth value asks for
// colour, unchanged blank pages. Exact pixels are compared only between two runs, and then the
// shared random generator gets the same seed right before each. The last two tests hand the
// routine a context whose job is cancelled or outdated and expect it to leave by throwing
// RunCancelled.
TEST(PencilSketch3, DrawsGreyStrokesOnWhiteAndKeepsBrightPixelsGrey) {
  const auto src = card(160, 120);
  const auto d = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 25, 0});
  int dark = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t p = d->row(y)[x];
      ASSERT_EQ(p >> 24, 255u);
      ASSERT_TRUE(isGrey(p));
      // The pixel was just found to be grey, so its low byte stands for all three channels.
      dark += (p & 0xFF) < 200;
    }
  EXPECT_GT(dark, 500);
  for (int p5 : {100, 1000}) {
    const auto c = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 25, p5});
    int colored = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint32_t p = c->row(y)[x];
        // Paper and faint strokes, with all three channels above 200, are passed over; a tint
        // counts only where at least one channel is 200 or less.
        if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200) continue;
        colored += !isGrey(p);
      }
    EXPECT_GT(colored, 20) << p5;
  }
}

TEST(PencilSketch3, SameSeedSameDrawing) {
  const auto src = card(90, 70);
  rtl::globalRandom().setSeed(77);
  const auto a = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 25, 40});
  // The first run may have moved the shared generator on, so without this second seeding the two
  // drawings could differ.
  rtl::globalRandom().setSeed(77);
  const auto b = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 25, 40});
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(a->row(y)[x], b->row(y)[x]);
}

TEST(PencilSketch3, BlankAndClearPicturesFinish) {
  const auto white = runRoutine(effects::applyPencilSketch3, solidImage(50, 40, 0xFFFFFFFFu), {20, 80, 30, 25, 50});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(white->row(y)[x], 0xFFFFFFFFu);
  // Fully transparent: white canvas with alpha 0, stored as transparent black.
  const auto clear = runRoutine(effects::applyPencilSketch3, solidImage(50, 40, 0u), {20, 80, 30, 25, 50});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(clear->row(y)[x], 0u);
}

TEST(PencilSketch3, TranslucentPictureKeepsItsAlphaAndStaysPremultiplied) {
  const auto src = card(80, 60, 100, 40);
  const auto d = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 25, 100});
  expectValidPremultiplied(*d);
  EXPECT_EQ(d->row(10)[5] >> 24, 100u);
  // The whole pixel is compared, not just its alpha: premultiplied colour may not exceed an alpha
  // of 0, so nothing but zero is valid here.
  EXPECT_EQ(d->row(50)[5], 0u);
}

TEST(PencilSketch3, StrokeLengthsThatZeroTheDivisorAndTinyPictures) {
  const auto src = card(40, 30);
  // Steps through each whole number from 124 to 129, so a divisor that vanishes at one of them is
  // met exactly, then goes far out on both sides. Only valid premultiplied pixels are asked for,
  // not a certain look.
  for (int p2 : {124, 125, 126, 127, 128, 129, 1000, -1000}) {
    const auto d = runRoutine(effects::applyPencilSketch3, src, {20, p2, 30, 25, 0});
    expectValidPremultiplied(*d);
  }
  // Only the first element names its type; the bare braces after it take their type from that one.
  for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {4, 4}, {19, 1}}) {
    const auto s = card(w, h);
    for (std::array<int, 5> p : {std::array<int, 5>{20, 80, 30, 25, 0},
                                 {0, 126, 0, 400, 200},
                                 {-100, 80, 100, -50, 0},
                                 {100, 300, -100, 100, 100}}) {
      expectValidPremultiplied(*runRoutine(effects::applyPencilSketch3, s, p));
      // The same values once more as a preview, since the run above was a final one.
      expectValidPremultiplied(*runRoutine(effects::applyPencilSketch3, s, p, true));
    }
  }
}

TEST(PencilSketch3, ContrastBoostLeavesAFlatPictureAlone) {
  // A flat mid grey has no edges and no contrast to boost: strokes are the only change, and the
  // same seed with and without the boost gives the same drawing.
  const auto src = solidImage(40, 40, 0xFF606060u);
  rtl::globalRandom().setSeed(5);
  const auto a = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 0, 0});
  rtl::globalRandom().setSeed(5);
  // Only the fourth value differs from the first run, 100 instead of 0, so any differing pixel
  // comes from the boost.
  const auto b = runRoutine(effects::applyPencilSketch3, src, {20, 80, 30, 100, 0});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(a->row(y)[x], b->row(y)[x]);
}

TEST(PencilSketch3, CancelEndsAFinalRunMidway) {
  std::atomic<bool> cancel{false};
  EffectContext ctx;
  ctx.job.cancel = &cancel;
  std::atomic<bool> aborted{false};
  // The picture must be large enough to keep the routine busy beyond the wait below. A run that
  // ended earlier would throw nothing, and aborted would stay false.
  const auto src = card(1200, 1200);
  // The routine blocks its caller, so it runs on a thread of its own while this one raises the
  // flag. The lambda holds references to locals, which is why the thread is joined before they go
  // out of scope.
  std::thread t([&] {
    // An exception that leaves a thread's function ends the whole process, so it is caught here
    // and passed on as a flag.
    try {
      runRoutine(effects::applyPencilSketch3, src, {100, 100, 30, 25, 0}, false, &ctx);
    } catch (const RunCancelled&) {
      aborted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The clock starts before the flag is raised and is read after the join, so the limit of one
  // second covers the whole way from request to finished thread.
  const auto t0 = std::chrono::steady_clock::now();
  cancel = true;
  t.join();
  EXPECT_TRUE(aborted);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST(PencilSketch3, StalePreviewStops) {
  // The newest generation is already 2 while the job carries 1, so this preview is outdated before
  // its first stroke.
  std::atomic<uint64_t> generation{2};
  EffectContext ctx;
  ctx.job.preview = true;
  ctx.job.generation = 1;
  ctx.job.currentGeneration = &generation;
  EXPECT_THROW(runRoutine(effects::applyPencilSketch3, card(30, 30), {20, 80, 30, 25, 0}, true, &ctx), RunCancelled);
}

}  // namespace
