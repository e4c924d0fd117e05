// Comic print (dot screens over white paper with inked contours) and Crosshatch (hatch tiles in grey).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../engine/fake_window.h"
#include "effects/drawing/comic_print.h"
#include "effects/drawing/crosshatch.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

namespace {

using Routine = void (*)(const EffectRun&);

// Calls a routine directly on the calling thread, without the engine, so an exception it throws
// reaches the test. The five values go into P1 to P5 in order. Without a context argument the
// default-constructed one is used.
void run(Routine r, const gfx::ImageRef& src, gfx::Surface& dest, std::array<int, 5> p, bool preview = false,
         const EffectContext* ctx = nullptr) {
  // Static, so its address is the same for each run and a routine has a valid context even when a
  // test passes none.
  static const EffectContext plain;
  EffectRun a;
  a.source = src;
  a.dest = &dest;
  a.P1 = p[0], a.P2 = p[1], a.P3 = p[2], a.P4 = p[3], a.P5 = p[4];
  a.preview = preview;
  a.ctx = ctx ? ctx : &plain;
  r(a);
}

// Values are in P1 to P5 order. Tests that need one feature isolated replace single entries, for
// example P5 = 0 where just dots or paper are expected.
constexpr std::array<int, 5> kComicDefaults = {10, 0, 100, 50, 60};
constexpr std::array<int, 5> kHatchDefaults = {55, 45, 50, 45, 45};
// Its three colour bytes all differ, so it can't be mistaken for grey, white or fully transparent
// output. A pixel that still holds it was not written.
constexpr uint32_t kMarker = 0xFF123456u;

// Prefills the destination so that both outcomes can be tested: a skipped pixel fails the colour
// checks, and a refused or cancelled run leaves the marker in place.
std::unique_ptr<gfx::Surface> marked(int w, int h) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = kMarker;
  return s;
}

// Left half dark, right half light, with a soft diagonal of colours: something for every stage to do.
gfx::ImageRef photoLike(int w, int h, uint32_t alpha = 255) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer division keeps green and blue below 255, since x + y is at most w + h - 2. At
      // width 1, w / 2 is 0 and the single column counts as light.
      uint32_t r = x < w / 2 ? 30 : 230, g = uint32_t((x + y) * 255 / (w + h)), b = uint32_t(y * 255 / h);
      // Premultiplies by truncating division, which can't lift a channel above alpha: red 230 at
      // alpha 120 becomes 230 * 120 / 255 = 108.
      r = r * alpha / 255, g = g * alpha / 255, b = b * alpha / 255;
      s->row(y)[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

// Loops over the size of the first surface, so the second must be at least as large.
bool sameDest(const gfx::Surface& a, const gfx::Surface& b) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.row(y)[x] != b.row(y)[x]) return false;
  return true;
}

// In premultiplied pixels no colour channel may exceed alpha. The ASSERT macros need a void
// function and leave just this helper at the first bad pixel; the calling test continues.
void expectPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], al = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, al) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, al) << x << "," << y;
      ASSERT_LE(p & 0xFF, al) << x << "," << y;
    }
}

// ---------------------------------------------------------------- Comic print

TEST(ComicPrint, WhitePaperStaysWhite) {
  auto dest = marked(40, 30);
  run(effects::ComicPrintHalftone, solidImage(40, 30, 0xFFFFFFFFu), *dest, {10, 0, 100, 50, 0});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(dest->row(y)[x], 0xFFFFFFFFu) << x << "," << y;
}

TEST(ComicPrint, YellowDotsSitOnMultiplesOfTheCell) {
  // Pure yellow separates into a full yellow plate only; cell 8 gives dots of radius 4 at (8i, 8j).
  auto dest = marked(64, 64);
  run(effects::ComicPrintHalftone, solidImage(64, 64, 0xFFFFFF00u), *dest, {10, 0, 100, 50, 0});
  // (16, 16) is the dot centre for i = j = 2. (12, 12) lies midway between four centres, about 5.7
  // pixels from each and so outside radius 4. Yellow ink removes blue, which makes blue the
  // channel to compare.
  const uint32_t centre = dest->row(16)[16], between = dest->row(12)[12];
  EXPECT_LT(centre & 0xFF, 30u) << std::hex << centre;
  EXPECT_GT(between & 0xFF, 200u) << std::hex << between;
  EXPECT_GT((centre >> 16) & 0xFF, 240u);  // yellow ink, no cyan
}

TEST(ComicPrint, BlackIsPrintedWithTheBlackPlateOnlyAndLowIntensityDropsColour) {
  auto black = marked(64, 48);
  run(effects::ComicPrintHalftone, solidImage(64, 48, 0xFF000000u), *black, {10, 0, 100, 50, 0});
  auto colour = marked(64, 48);
  // P4 drops from 50 to 4 here, so a coloured picture has to come out as grey as the black one.
  run(effects::ComicPrintHalftone, photoLike(64, 48), *colour, {10, 0, 100, 4, 60});
  // Blank white paper would also pass the grey checks, so dark pixels are counted over both
  // pictures. More than 768 of the 6144 must be dark.
  int inked = 0;
  for (const gfx::Surface* s : {black.get(), colour.get()})
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = s->row(y)[x];
        ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF) << std::hex << p;  // grey: no chromatic ink anywhere
        ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF) << std::hex << p;
        inked += (p & 0xFF) < 128;
      }
  EXPECT_GT(inked, 64 * 48 / 4);
}

TEST(ComicPrint, MinDotAboveMaxBehavesAsMax) {
  const auto src = photoLike(50, 40);
  auto a = marked(50, 40), b = marked(50, 40);
  // P2 = 80 exceeds P3 = 40, and the result must equal the run with both at 40.
  run(effects::ComicPrintHalftone, src, *a, {10, 80, 40, 50, 60});
  run(effects::ComicPrintHalftone, src, *b, {10, 40, 40, 50, 60});
  EXPECT_TRUE(sameDest(*a, *b));
}

TEST(ComicPrint, TranslucentPicturesStayPremultipliedAndTransparentStaysTransparent) {
  auto dest = marked(60, 40);
  run(effects::ComicPrintHalftone, photoLike(60, 40, 120), *dest, kComicDefaults);
  expectPremultiplied(*dest);
  // Alpha must come through as exactly 120 everywhere, whether a pixel ends up as paper, dot or
  // contour.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(dest->row(y)[x] >> 24, 120u);
  auto clear = marked(30, 20);
  run(effects::ComicPrintHalftone, solidImage(30, 20, 0), *clear, kComicDefaults);
  // Zero differs from the marker, so transparent areas must be written, not skipped.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(clear->row(y)[x], 0u);
}

TEST(ComicPrint, TinyPicturesLeaveDestAloneAndTwoByTwoWorks) {
  // One side below 2 is enough for the routine to return without writing, even if the other side
  // is longer.
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}}) {
    auto dest = marked(w, h);
    run(effects::ComicPrintHalftone, photoLike(w, h), *dest, kComicDefaults);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dest->row(y)[x], kMarker);
  }
  auto dest = marked(2, 2);
  run(effects::ComicPrintHalftone, photoLike(2, 2), *dest, {100, 100, 100, 100, 100});
  EXPECT_EQ(dest->row(1)[1] >> 24, 255u);
}

TEST(ComicPrint, ScriptDotSpacingsThatMakeAZeroCellAndOtherExtremesFinish) {
  const auto src = photoLike(40, 30);
  // Three neighbouring spacings must all give the zero cell. The source has a dark half, so dots
  // drawn in spite of that would show up against the white expected below.
  for (int p1 : {-12, -11, -10}) {
    auto dest = marked(40, 30);
    run(effects::ComicPrintHalftone, src, *dest, {p1, 0, 100, 50, 0});
    // A zero cell has no room for dots: only white paper is left.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(dest->row(y)[x], 0xFFFFFFFFu) << p1;
  }
  // The sets mix signs and put the minimum dot far above and far below the maximum. Two billion is
  // close to the int limit of 2147483647, so even doubling it in int would overflow.
  for (const std::array<int, 5> p : {std::array<int, 5>{-100000, 500, -300, 100000, 100000},
                                     {100000, -50, 300, -100000, 26}, {-40, 100, 100, 100, 100},
                                     {2000000000, 2000000000, 2000000000, 2000000000, 2000000000},
                                     {-2000000000, -2000000000, -2000000000, -2000000000, -2000000000}}) {
    auto dest = marked(40, 30);
    run(effects::ComicPrintHalftone, src, *dest, p);
    expectPremultiplied(*dest);
    EXPECT_EQ(dest->row(0)[0] >> 24, 255u);
  }
}

TEST(ComicPrint, DeterministicAndThePreviewDrawsTheSamePicture) {
  const auto src = photoLike(80, 60);
  auto a = marked(80, 60), b = marked(80, 60);
  run(effects::ComicPrintHalftone, src, *a, kComicDefaults);
  // The preview flag is the sole difference between the two runs; both use the same default
  // context.
  run(effects::ComicPrintHalftone, src, *b, kComicDefaults, true);
  EXPECT_TRUE(sameDest(*a, *b));
}

// ---------------------------------------------------------------- Crosshatch

TEST(Crosshatch, SmoothStepIsAHardStepWhenTheEdgesMeet) {
  // The first two arguments are the edges, the third the value. With equal edges the step includes
  // the edge itself: 0.99 gives 0 and 1.0 gives 1. Reversed edges must not divide their way to a
  // stray result.
  EXPECT_EQ(effects::SmoothStep(1, 1, 0.99f), 0.0f);
  EXPECT_EQ(effects::SmoothStep(1, 1, 1.0f), 1.0f);
  EXPECT_EQ(effects::SmoothStep(2, 1, 1.5f), 0.0f);
  // Halfway between the edges t is 0.5, and t * t * (3 - 2 * t) = 0.25 * 2 = 0.5.
  EXPECT_FLOAT_EQ(effects::SmoothStep(0, 2, 1), 0.5f);
  EXPECT_EQ(effects::SmoothStep(0, 2, 3), 1.0f);
}

TEST(Crosshatch, WhiteIsPaperAndBlackIsSolidInk) {
  auto white = marked(40, 30), black = marked(40, 30);
  run(effects::Crosshatch, solidImage(40, 30, 0xFFFFFFFFu), *white, kHatchDefaults);
  run(effects::Crosshatch, solidImage(40, 30, 0xFF000000u), *black, kHatchDefaults);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(white->row(y)[x], 0xFFFFFFFFu);
      // Solid ink is the dark grey 0x12, that is 18, and not pure black.
      ASSERT_EQ(black->row(y)[x], 0xFF121212u);
    }
}

TEST(Crosshatch, TilesRepeatEvery256PixelsWithoutLooseness) {
  auto dest = marked(600, 40);
  // P2 and P4 are zero so that neither looseness nor contours disturb the repeat. At width 600,
  // columns 0 to 343 each have a partner 256 pixels to the right.
  run(effects::Crosshatch, solidImage(600, 40, 0xFF808080u), *dest, {55, 0, 50, 0, 45});
  int paper = 0, ink = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x + 256 < 600; ++x) {
      ASSERT_EQ(dest->row(y)[x], dest->row(y)[x + 256]) << x << "," << y;
      const uint32_t v = dest->row(y)[x] & 0xFF;
      // A flat copy of the source would be 128 everywhere and add to neither counter, so both
      // being above zero proves that lines were drawn.
      paper += v == 255, ink += v < 100;
    }
  EXPECT_GT(paper, 0);  // grey is drawn as lines on paper, not as a flat grey
  EXPECT_GT(ink, 0);
}

TEST(Crosshatch, AlphaBelowTenIsTransparentAndAboveKeepsTheSourceAlpha) {
  // White at alpha 9 and at alpha 10 (premultiplied): the visible half is white paper at alpha 10,
  // its tone that of its straight colour.
  auto src = gfx::Surface::make(20, 20);
  // Each channel equals its alpha, so both halves are white once unpremultiplied. They differ just
  // in lying on either side of the alpha limit.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) src->row(y)[x] = x < 10 ? 0x09090909u : 0x0A0A0A0Au;
  auto dest = marked(20, 20);
  run(effects::Crosshatch, src->snapshot(), *dest, kHatchDefaults);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(dest->row(y)[x], x < 10 ? 0u : 0x0A0A0A0Au) << x << "," << y;
  // Black at alpha 128 is solid ink at alpha 128.
  run(effects::Crosshatch, solidImage(20, 20, 0x80000000u), *dest, kHatchDefaults);
  // Ink 0x12 premultiplied at alpha 128 is 18 * 128 / 255, about 9, hence 0x09 in each channel.
  EXPECT_EQ(dest->row(10)[10], 0x80090909u);
}

TEST(Crosshatch, ScriptDensityAndContourValuesStayInRange) {
  // Density 167 and more raises black to a negative power; contours above 100 overshoot the ink.
  for (int p1 : {167, 200, 100000, 2000000000}) {
    auto dest = marked(32, 24);
    run(effects::Crosshatch, solidImage(32, 24, 0xFF000000u), *dest, {p1, 45, 50, 45, 45});
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(dest->row(y)[x], 0xFF121212u) << p1;
  }
  auto edge = gfx::Surface::make(40, 30);
  // Black meets white between columns 19 and 20, which gives the contour stage one hard vertical
  // edge.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) edge->row(y)[x] = x < 20 ? 0xFF000000u : 0xFFFFFFFFu;
  for (const std::array<int, 5> p : {std::array<int, 5>{55, 45, 50, 300, 45},
                                     {-2000000000, 2000000000, -2000000000, 2000000000, -2000000000},
                                     {2000000000, -2000000000, 2000000000, -2000000000, 2000000000}}) {
    auto dest = marked(40, 30);
    run(effects::Crosshatch, edge->snapshot(), *dest, p);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t px = dest->row(y)[x];
        ASSERT_EQ(px >> 24, 255u);
        ASSERT_EQ(px & 0xFF, (px >> 16) & 0xFF) << std::hex << px;
      }
  }
  auto dest = marked(40, 30);
  run(effects::Crosshatch, edge->snapshot(), *dest, {55, 0, 50, 300, 45});
  // Column 20 is the first white column beside the edge. Zero is darker than the ink value 18, and
  // a byte that wrapped around instead would show here.
  EXPECT_EQ(dest->row(15)[20], 0xFF000000u);  // paper on the edge pushed past the ink, held at 0
}

TEST(Crosshatch, TinyPicturesLeaveDestAloneAndTwoByTwoWorks) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}}) {
    auto dest = marked(w, h);
    run(effects::Crosshatch, photoLike(w, h), *dest, kHatchDefaults);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dest->row(y)[x], kMarker);
  }
  auto dest = marked(2, 2);
  run(effects::Crosshatch, photoLike(2, 2), *dest, kHatchDefaults);
  EXPECT_EQ(dest->row(1)[1] >> 24, 255u);
}

TEST(Crosshatch, DeterministicAndThePreviewDrawsTheSamePicture) {
  // At 300 pixels the picture is wider than one 256 pixel tile, so the comparison also covers the
  // repeat.
  const auto src = photoLike(300, 200);
  auto a = marked(300, 200), b = marked(300, 200);
  run(effects::Crosshatch, src, *a, kHatchDefaults);
  run(effects::Crosshatch, src, *b, kHatchDefaults, true);
  EXPECT_TRUE(sameDest(*a, *b));
}

// ---------------------------------------------------------------- Both, through the run's context

TEST(ComicCrosshatch, ACancelledRunOrStalePreviewEndsAndLeavesDestAlone) {
  // Each context carries one reason to stop, already true before the call: a set cancel flag for
  // the final run, and generation 1 against a current 2 for the preview.
  std::atomic<bool> cancel{true};
  EffectContext finalRun;
  finalRun.job.cancel = &cancel;
  std::atomic<uint64_t> generation{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &generation;
  for (Routine r : {Routine(effects::ComicPrintHalftone), Routine(effects::Crosshatch)})
    for (const EffectContext* ctx : {&finalRun, &stale}) {
      auto dest = marked(64, 48);
      EXPECT_THROW(run(r, photoLike(64, 48), *dest, {10, 0, 100, 50, 60}, ctx->job.preview, ctx), RunCancelled);
      EXPECT_EQ(dest->row(20)[20], kMarker);
    }
}

TEST(ComicPrint, ThickContoursAtThePictureBorderStayInside) {
  // Large cells and strong contours give stamps of radius up to 18 pixels around lines one pixel
  // from the border; with a picture much narrower than a stamp every stamp must be clipped.
  auto src = gfx::Surface::make(12, 90);
  // Two dark columns and one dark row near the border of a 12 pixel wide picture. A stamp of
  // radius 18 reaches past both sides at once.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 12; ++x) src->row(y)[x] = (x == 2 || y == 2 || x == 9) ? 0xFF000000u : 0xFFFFFFFFu;
  auto dest = marked(12, 90);
  run(effects::ComicPrintHalftone, src->snapshot(), *dest, {100, 0, 100, 50, 100});
  int dark = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 12; ++x) dark += (dest->row(y)[x] & 0xFF) < 60;
  EXPECT_GT(dark, 90);
}

TEST(ComicCrosshatch, AStalePreviewStopsPartWayThrough) {
  for (Routine r : {Routine(effects::ComicPrintHalftone), Routine(effects::Crosshatch)}) {
    // Starts equal to the job's generation, so the run begins as a current preview and goes stale
    // while it is working. It is atomic because the worker reads it while this thread changes it.
    std::atomic<uint64_t> generation{1};
    EffectContext ctx;
    ctx.job.preview = true;
    ctx.job.generation = 1;
    ctx.job.currentGeneration = &generation;
    // Twelve million pixels keep the routine busy well past the short sleep below, so the change
    // arrives during the work.
    const auto src = photoLike(4000, 3000);
    auto dest = marked(4000, 3000);
    // A plain bool is enough: the worker writes it, and this thread reads it after join, which
    // orders the two accesses.
    bool aborted = false;
    std::thread worker([&] {
      // The exception must be caught inside the thread, because one that escapes a thread function
      // ends the whole program.
      try {
        run(r, src, *dest, {10, 0, 100, 50, 60}, true, &ctx);
      } catch (const RunCancelled&) {
        aborted = true;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    generation = 2;  // a newer preview was asked for
    worker.join();
    EXPECT_TRUE(aborted);
    // The centre pixel must still hold the marker after a stop in mid-run.
    EXPECT_EQ(dest->row(1500)[2000], kMarker);
  }
}

TEST(ComicCrosshatch, RunThroughTheEngineAndPreviewsNeverEndTheProgressDisplay) {
  // Marks this thread as the main one before the engine starts, since it is also the thread that
  // pumps the queued main thread calls below.
  rtl::setMainThread();
  effects::registerAllEffects();
  for (int effect : {203, 204}) {
    // A fresh window for each effect starts its hide counter and progress list anew.
    FakeWindow w;
    w.document.source = photoLike(600, 400);
    // Result and source start as the same image, so the later inequality shows that the final run
    // installed a new one.
    w.document.result = w.document.source;
    w.previewBoxWidth = 300;
    w.previewBoxHeight = 200;
    auto& engine = EffectEngine::instance();
    engine.startPreview(w.session, effect, {10, 0, 100, 50, 60}, w.previewCrop());
    // Order matters: first the worker threads finish, then the pump delivers what they queued for
    // the main thread. The preview is checked after both.
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
    rtl::pumpMainThreadCalls();
    ASSERT_TRUE(w.installedPreview) << effect;
    // A preview must not hide the progress display; the final run below has to do so at least
    // once.
    EXPECT_EQ(w.hides, 0) << effect;
    for (int p : w.shownProgress) EXPECT_LE(p, 100) << effect;

    engine.start(w.session, effect, {10, 0, 100, 50, 60});
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
    rtl::pumpMainThreadCalls();
    ASSERT_NE(w.document.result, w.document.source);
    EXPECT_EQ(w.document.result->width(), 600);
    EXPECT_GE(w.hides, 1) << effect;
    EXPECT_FALSE(w.run.effectRunning());
  }
}

}  // namespace
