// Comic print: dot screens over white paper with inked contours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/drawing/comic_print.h"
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
// Drives the comic print routine on small synthetic pictures and judges it by the pixels left in
// the destination. A test builds its destination with `marked`, hands source, destination and five
// slider values to `runRoutine`, then reads the rows back. Finding `kMarker` afterwards shows that
// a run gave up without painting. Paper, alpha and untouched pixels are compared exactly, while
// ink is held to bounds such as blue below 30. No picture or context is shared between tests, so
// they can run in any order.
std::array<int, 5> comicDefaults() { return effect_runs::defaultsOf(203); }
// Premultiplied colour can't exceed its alpha: 0x80FF0000 fails, with red 255 over alpha 128. A
// failing ASSERT returns from this helper only, so the calling test carries on with its later
// checks.
void expectPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], al = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, al) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, al) << x << "," << y;
      ASSERT_LE(p & 0xFF, al) << x << "," << y;
    }
}

TEST(ComicPrint, WhitePaperStaysWhite) {
  auto dest = marked(40, 30);
  runRoutine(effects::applyComicPrint, solidImage(40, 30, 0xFFFFFFFFu), *dest, {10, 0, 100, 50, 0});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(dest->row(y)[x], 0xFFFFFFFFu) << x << "," << y;
}

TEST(ComicPrint, YellowDotsSitOnMultiplesOfTheCell) {
  // Pure yellow separates into a full yellow plate only; cell 8 gives dots of radius 4 at (8i, 8j).
  auto dest = marked(64, 64);
  runRoutine(effects::applyComicPrint, solidImage(64, 64, 0xFFFFFF00u), *dest, {10, 0, 100, 50, 0});
  // (16, 16) is the centre of dot i = j = 2. (12, 12) lies midway between four centres, about 5.7
  // pixels from each and so outside their radius of 4. Blue tells ink from paper, since yellow ink
  // removes blue and leaves red.
  const uint32_t centre = dest->row(16)[16], between = dest->row(12)[12];
  EXPECT_LT(centre & 0xFF, 30u) << std::hex << centre;
  EXPECT_GT(between & 0xFF, 200u) << std::hex << between;
  EXPECT_GT((centre >> 16) & 0xFF, 240u);  // yellow ink, no cyan
}

// A script's dot size far beyond the range makes every dot cover the picture: the plate is solid ink,
// with no paper left between dots and none where only later dots fall.
TEST(ComicPrint, DotsLargerThanThePictureInkItWhole) {
  // INT32_MAX is included because adding to it or scaling it up in int would overflow, which
  // 100000 might not reveal.
  for (const int maxDot : {100000, INT32_MAX}) {
    auto dest = marked(64, 48);
    runRoutine(effects::applyComicPrint, solidImage(64, 48, 0xFFFFFF00u), *dest, {10, 0, maxDot, 50, 0});
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = dest->row(y)[x];
        ASSERT_TRUE((p & 0xFF) < 30 && ((p >> 16) & 0xFF) > 240) << maxDot << " " << x << "," << y << std::hex << p;
      }
  }
}

TEST(ComicPrint, BlackIsPrintedWithTheBlackPlateOnlyAndLowIntensityDropsColor) {
  auto black = marked(64, 48);
  runRoutine(effects::applyComicPrint, solidImage(64, 48, 0xFF000000u), *black, {10, 0, 100, 50, 0});
  auto color = marked(64, 48);
  // The fourth value, 4, is the low intensity: the source has colour, yet the print must come out
  // grey.
  runRoutine(effects::applyComicPrint, photoLike(64, 48), *color, {10, 0, 100, 4, 60});
  int inked = 0;
  for (const gfx::Surface* s : {black.get(), color.get()})
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = s->row(y)[x];
        ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF) << std::hex << p;  // grey: no chromatic ink anywhere
        ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF) << std::hex << p;
        inked += (p & 0xFF) < 128;
      }
  // Two blank white sheets would pass the grey checks too, so over 768 of the 6144 pixels in both
  // pictures together must be dark.
  EXPECT_GT(inked, 64 * 48 / 4);
}

TEST(ComicPrint, MinDotAboveMaxBehavesAsMax) {
  const auto src = photoLike(50, 40);
  auto a = marked(50, 40), b = marked(50, 40);
  // A minimum of 80 over a maximum of 40 must act as 40 and 40, so the second run differs in that
  // one value.
  runRoutine(effects::applyComicPrint, src, *a, {10, 80, 40, 50, 60});
  runRoutine(effects::applyComicPrint, src, *b, {10, 40, 40, 50, 60});
  EXPECT_TRUE(sameDest(*a, *b));
}

TEST(ComicPrint, TranslucentPicturesStayPremultipliedAndTransparentStaysTransparent) {
  auto dest = marked(60, 40);
  runRoutine(effects::applyComicPrint, photoLike(60, 40, 120), *dest, comicDefaults());
  expectPremultiplied(*dest);
  // Paper and ink both take the source's alpha; opaque paper would show up here as 255 instead of
  // 120.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(dest->row(y)[x] >> 24, 120u);
  auto clear = marked(30, 20);
  // White paper premultiplied by alpha 0 is 0, so no sheet may appear where the source has
  // nothing.
  runRoutine(effects::applyComicPrint, solidImage(30, 20, 0), *clear, comicDefaults());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(clear->row(y)[x], 0u);
}

TEST(ComicPrint, TinyPicturesLeaveDestAloneAndTwoByTwoWorks) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}}) {
    auto dest = marked(w, h);
    // A picture one pixel wide or high is refused by exception, which lets the caller tell it from
    // a finished run; the marker check proves nothing was painted first.
    EXPECT_THROW(runRoutine(effects::applyComicPrint, photoLike(w, h), *dest, comicDefaults()), engine::NothingToDo);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dest->row(y)[x], kMarker);
  }
  auto dest = marked(2, 2);
  runRoutine(effects::applyComicPrint, photoLike(2, 2), *dest, {100, 100, 100, 100, 100});
  EXPECT_EQ(dest->row(1)[1] >> 24, 255u);
}

TEST(ComicPrint, ScriptDotSpacingsThatMakeAZeroCellAndOtherExtremesFinish) {
  const auto src = photoLike(40, 30);
  // A zero cell can serve neither as a divisor nor as a loop step. The last value is 0 as well, so
  // no contour ink lands on the paper.
  for (int p1 : {-12, -11, -10}) {
    auto dest = marked(40, 30);
    runRoutine(effects::applyComicPrint, src, *dest, {p1, 0, 100, 50, 0});
    // A zero cell has no room for dots: only white paper is left.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(dest->row(y)[x], 0xFFFFFFFFu) << p1;
  }
  // These sets pin only that the run ends with premultiplied, opaque output, not how it looks.
  // Doubling 2000000000 already exceeds the int maximum of 2147483647.
  for (const std::array<int, 5> p : {std::array<int, 5>{-100000, 500, -300, 100000, 100000},
                                     {100000, -50, 300, -100000, 26},
                                     {-40, 100, 100, 100, 100},
                                     {2000000000, 2000000000, 2000000000, 2000000000, 2000000000},
                                     {-2000000000, -2000000000, -2000000000, -2000000000, -2000000000}}) {
    auto dest = marked(40, 30);
    runRoutine(effects::applyComicPrint, src, *dest, p);
    expectPremultiplied(*dest);
    EXPECT_EQ(dest->row(0)[0] >> 24, 255u);
  }
}

TEST(ComicPrint, DeterministicAndThePreviewDrawsTheSamePicture) {
  const auto src = photoLike(80, 60);
  auto a = marked(80, 60), b = marked(80, 60);
  runRoutine(effects::applyComicPrint, src, *a, comicDefaults());
  runRoutine(effects::applyComicPrint, src, *b, comicDefaults(), true);
  EXPECT_TRUE(sameDest(*a, *b));
}

TEST(ComicPrint, ACancelledRunOrStalePreviewEndsAndLeavesDestAlone) {
  std::atomic<bool> cancel{true};
  // The contexts hold pointers to the atomics, so `cancel` and `generation` must outlive the runs.
  // A final run stops on its flag, a preview because its generation 1 is no longer the current 2.
  EffectContext finalRun;
  finalRun.job.cancel = &cancel;
  std::atomic<uint64_t> generation{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &generation;
  const Routine r = effects::applyComicPrint;
  for (const EffectContext* ctx : {&finalRun, &stale}) {
    auto dest = marked(64, 48);
    EXPECT_THROW(runRoutine(r, photoLike(64, 48), *dest, {10, 0, 100, 50, 60}, ctx->job.preview, ctx), RunCancelled);
    EXPECT_EQ(dest->row(20)[20], kMarker);
  }
}

TEST(ComicPrint, ThickContoursAtThePictureBorderStayInside) {
  // Large cells and strong contours give stamps of radius up to 18 pixels around lines one pixel
  // from the border; with a picture much narrower than a stamp every stamp must be clipped.
  auto src = gfx::Surface::make(12, 90);
  // Lines at x = 2, x = 9 and y = 2 put contours near three borders. A stamp of radius 18 spans
  // about 37 pixels, three times the width of 12, so it overhangs left and right at once.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 12; ++x) src->row(y)[x] = (x == 2 || y == 2 || x == 9) ? 0xFF000000u : 0xFFFFFFFFu;
  auto dest = marked(12, 90);
  runRoutine(effects::applyComicPrint, src->snapshot(), *dest, {100, 0, 100, 50, 100});
  int dark = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 12; ++x) dark += (dest->row(y)[x] & 0xFF) < 60;
  // More dark pixels than one full column of 90 shows that clipping trims the stamps rather than
  // dropping them.
  EXPECT_GT(dark, 90);
}

TEST(ComicPrint, AStalePreviewStopsPartWayThrough) {
  const Routine r = effects::applyComicPrint;
  std::atomic<uint64_t> generation{1};
  EffectContext ctx;
  ctx.job.preview = true;
  ctx.job.generation = 1;
  ctx.job.currentGeneration = &generation;
  // Twelve million pixels keep the run going well past the 5 ms wait below; a small picture could
  // finish before the generation changes.
  const auto src = photoLike(4000, 3000);
  auto dest = marked(4000, 3000);
  bool aborted = false;
  std::thread worker([&] {
    // An exception that escapes a thread's function terminates the program, so the cancellation is
    // caught here and passed on through `aborted`.
    try {
      runRoutine(r, src, *dest, {10, 0, 100, 50, 60}, true, &ctx);
    } catch (const RunCancelled&) {
      aborted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  generation = 2;  // a newer preview was asked for
  worker.join();
  // `join` orders the worker's write before this read, so a plain bool is enough. A worker that
  // starts late finds generation 2 at once and still passes.
  EXPECT_TRUE(aborted);
  EXPECT_EQ(dest->row(1500)[2000], kMarker);
}

}  // namespace
