// Watercolor (effect 300) with its two finishing passes: the vibrance pass and the edge-stroke overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "../engine/fake_window.h"
#include "effects/effect_table.h"
#include "effects/painting/edge_strokes.h"
#include "effects/painting/vibrance_pop.h"
#include "effects/painting/watercolor.h"
#include "engine/effect_engine.h"
#include "gfx/canvas.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace engine;
using painting_fixtures::run;
using testing_support::FakeWindow;
using testing_support::solidImage;
namespace wc = effects::watercolor;

namespace {

// Left half one colour, right half another.
gfx::ImageRef halves(int w, int h, uint32_t left, uint32_t right) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = x < w / 2 ? left : right;
  return s->snapshot();
}

// Coloured blotches, every third column nearly clear and the rest half to fully opaque.
gfx::ImageRef translucent(int w, int h, uint32_t seed) {
  auto s = gfx::Surface::make(w, h);
  rtl::LegacyRandom rnd(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = x % 3 == 0 ? rnd.random(12) : 128 + rnd.random(128);
      const uint32_t r = ((x / 6 + y / 5) % 3) * 120 * a / 255, g = rnd.random(256) * a / 255,
                     b = rnd.random(256) * a / 255;
      s->row(y)[x] = (a << 24) | (std::min(r, a) << 16) | (g << 8) | b;
    }
  return s->snapshot();
}

void expectPremultiplied(const gfx::Surface& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t p = s.row(y)[x], a = p >> 24;
      ASSERT_LE((p >> 16) & 0xFF, a) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, a) << x << "," << y;
      ASSERT_LE(p & 0xFF, a) << x << "," << y;
    }
}

EffectContext eraseContext(bool erase, gfx::ImageRef canvas = nullptr) {
  EffectContext c;
  c.inputs.eraseBackground = erase;
  c.inputs.canvas = std::move(canvas);
  return c;
}

// ---------------------------------------------------------------------------------------------------
// Watercolor: derived settings and helpers

TEST(Watercolor, SettingsFromTheSliders) {
  const wc::Settings d(effect_runs::sliderRun({30, 40, 40, 100, 20}), 1000, 800, false);
  EXPECT_EQ(d.shapeCount, 15500);
  EXPECT_EQ(d.spokes, 20);
  EXPECT_EQ(d.tolerance, 108);
  EXPECT_NEAR(d.sigma, 0.6f, 1e-6);
  EXPECT_FLOAT_EQ(d.size, 40.0f);
  EXPECT_EQ(d.maxLen(1), 325);
  EXPECT_EQ(d.maxLen(7750), 163);
  EXPECT_EQ(d.maxLen(d.shapeCount), 1);
  EXPECT_EQ(d.burst(1), 0);
  EXPECT_EQ(d.burst(d.shapeCount), 4);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}), 1000, 800, true).tolerance, 54);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}, true), 400, 300, false).shapeCount, 2148);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}, true), 100, 100, false).shapeCount, 620);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({0, 40, 40, 100, 20}, true), 100, 100, false).shapeCount, 50);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({0, 40, 40, 100, 20}), 100, 100, false).shapeCount, 500);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 7, 40, 100, 20}), 10, 10, false).spokes, 3);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 8, 40, 100, 20}), 10, 10, false).spokes, 4);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 9, 40, 100, 20}), 10, 10, false).spokes, 4);
  const wc::Settings hi(effect_runs::sliderRun({30, 100, 40, 100, 20}), 10, 10, false);
  EXPECT_EQ(hi.spokes, 50);
  EXPECT_EQ(hi.tolerance, 60);
  EXPECT_NEAR(hi.sigma, 0.3f, 1e-6);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 100, 40, 100, 20}), 10, 10, true).tolerance, 30);
  EXPECT_FLOAT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}), 2048, 2048, false).sizeFactor, 1.0f);
  EXPECT_FLOAT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}), 4096, 4096, false).sizeFactor, 4.0f);
  EXPECT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}), 4096, 4096, false).shapeCount, 62000);
  EXPECT_FLOAT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 100, 20}), 8000, 8000, false).sizeFactor, 5.0f);
  EXPECT_FLOAT_EQ(wc::Settings(effect_runs::sliderRun({30, 40, 40, 0, 20}), 10, 10, false).opacity, 0.0f);
}

// The engine holds script values to the sliders' hard ranges before the routine sees them.
TEST(Watercolor, ScriptValuesOutsideTheSlidersAreHeldInRange) {
  const auto held = [](std::array<int, 5> values) { return effects::kWatercolorEffect.routineValues(values); };
  const wc::Settings big(effect_runs::sliderRun(held({2000000000, 2000000000, 2000000000, 2000000000, 0})), 10, 10,
                         false);
  EXPECT_EQ(big.shapeCount, 50500);
  EXPECT_EQ(big.spokes, 50);
  EXPECT_GT(big.maxLen(1), 0);
  const wc::Settings low(effect_runs::sliderRun(held({-2000000000, -50, -7, -1, 0}), true), 10, 10, false);
  EXPECT_EQ(low.shapeCount, 50);
  EXPECT_EQ(low.spokes, 3);
  EXPECT_FLOAT_EQ(low.opacity, 0.0f);
  EXPECT_GE(low.maxLen(1), 1);
}

TEST(Watercolor, RedmeanDistance) {
  EXPECT_EQ(wc::redmeanDistance(0x00000000u, 0x05FFFFFFu), 0);  // both empty
  EXPECT_EQ(wc::redmeanDistance(0x09000000u, 0xFF000000u), 255);
  EXPECT_EQ(wc::redmeanDistance(0xFF123456u, 0xFF123456u), 0);
  EXPECT_EQ(wc::redmeanDistance(0xFFFFFFFFu, 0xFF000000u), 765);
  EXPECT_EQ(wc::redmeanDistance(0xFF102030u, 0xFF112233u), 7);
  EXPECT_EQ(wc::redmeanDistance(0xFFFFFFFFu, 0x80808080u), 476);  // alpha difference widens it
}

TEST(Watercolor, SpokeSmoothing) {
  std::vector<int> flat(12, 9);
  wc::smoothSpokeLengths(flat, 0.6f);
  EXPECT_EQ(flat, std::vector<int>(12, 9));
  std::vector<int> spike(10, 0);
  spike[0] = 100;
  wc::smoothSpokeLengths(spike, 0.6f);
  EXPECT_LT(spike[0], 100);
  EXPECT_GT(spike[1], 0);
  EXPECT_EQ(spike[1], spike[9]);  // wraps around the circle
  EXPECT_EQ(spike[5], 0);
}

// ---------------------------------------------------------------------------------------------------
// Watercolor: runs

TEST(Watercolor, PaintsBothHalvesInTheirColors) {
  const auto src = halves(80, 60, 0xFFC02020u, 0xFF2040C0u);
  auto dest = gfx::Surface::make(80, 60);
  const EffectContext ctx = eraseContext(true);
  run(effects::applyWatercolor, src, *dest, {5, 40, 40, 100, 20}, false, ctx);
  const uint32_t l = dest->row(30)[10], r = dest->row(30)[70];
  EXPECT_EQ(l >> 24, 255u);
  EXPECT_GT(int((l >> 16) & 0xFF), int(l & 0xFF) + 60);
  EXPECT_GT(int(r & 0xFF), int((r >> 16) & 0xFF) + 60);
}

// Many more splats than percents: the progress moves with the splats laid, not only when a whole
// percent is passed, and never goes back.
TEST(Watercolor, ProgressMovesWithTheSplatsLaid) {
  rtl::setMainThread();
  testing_support::FakeWindow w;
  EffectContext ctx = eraseContext(true);
  w.bindFinalRun(ctx);
  auto dest = gfx::Surface::make(80, 60);
  {
    const testing_support::FastClock clock;  // every few splats pass the display's pace
    run(effects::applyWatercolor, halves(80, 60, 0xFFC02020u, 0xFF2040C0u), *dest, {5, 40, 40, 100, 20}, false, ctx);
  }
  rtl::pumpMainThreadCalls();
  const std::vector<double>& shown = w.shownProgress;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_GT(std::set<double>(shown.begin(), shown.end()).size(), 100u);
}

TEST(Watercolor, TinyPicturesNeverCrash) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 3}}) {
    const auto src = halves(w, h, 0xFF808040u, 0xFF204080u);
    for (bool preview : {false, true})
      for (bool erase : {true, false}) {
        auto dest = gfx::Surface::make(w, h);
        const EffectContext ctx = eraseContext(erase, solidImage(w, h, 0xFF00FF00u));
        run(effects::applyWatercolor, src, *dest, {0, 40, 40, 100, 20}, preview, ctx);
        EXPECT_EQ(dest->row(0)[0] >> 24, 255u) << w << "x" << h;
      }
  }
}

TEST(Watercolor, ScriptExtremesRunOnASmallPicture) {
  const auto src = halves(9, 6, 0xFF808040u, 0xFF204080u);
  auto dest = gfx::Surface::make(9, 6);
  const auto held = [](std::array<int, 5> values) { return effects::kWatercolorEffect.routineValues(values); };
  run(effects::applyWatercolor, src, *dest, held({2000000000, -2000000000, 2000000000, 2000000000, 2000000000}), false,
      eraseContext(true));
  EXPECT_EQ(dest->row(3)[4] >> 24, 255u);
  run(effects::applyWatercolor, src, *dest, held({-7, 2000000000, -1, -1, -1}), true, eraseContext(true));
  EXPECT_EQ(dest->row(3)[4], 0xFFFFFFFFu);  // opacity 0 on the preview's white canvas
}

TEST(Watercolor, ColorNeverAboveAlphaOnATranslucentPicture) {
  const auto src = translucent(90, 70, 7);
  for (bool erase : {true, false}) {
    auto dest = gfx::Surface::make(90, 70);
    const EffectContext ctx = eraseContext(erase, translucent(90, 70, 99));
    run(effects::applyWatercolor, src, *dest, {2, 60, 30, 80, 60}, false, ctx);
    expectPremultiplied(*dest);
  }
}

TEST(Watercolor, CanvasOfTheEraseModeAndOfThePreview) {
  // Opacity 0: the splats leave no trace, so the canvas shows what the run started on.
  const auto opaque = halves(40, 30, 0xFF406080u, 0xFF806040u);
  auto dest = gfx::Surface::make(40, 30);
  run(effects::applyWatercolor, opaque, *dest, {0, 40, 40, 0, 0}, false, eraseContext(true));
  EXPECT_EQ(dest->row(15)[5], 0xFFFFFFFFu);

  const auto clear = translucent(40, 30, 3);  // far more than one pixel in a thousand not opaque
  run(effects::applyWatercolor, clear, *dest, {0, 40, 40, 0, 0}, false, eraseContext(true));
  EXPECT_EQ(dest->row(15)[5], 0u);

  std::atomic<uint64_t> gen{1};
  EffectContext prev;
  prev.job.preview = true;
  prev.job.generation = 1;
  prev.job.currentGeneration = &gen;
  prev.inputs.eraseBackground = false;  // never consulted by a preview
  run(effects::applyWatercolor, clear, *dest, {0, 40, 40, 0, 0}, true, prev);
  EXPECT_EQ(dest->row(15)[5], 0xFFFFFFFFu);
}

TEST(Watercolor, PaintsOverTheCanvasTheRunStartedWith) {
  FakeWindow w;
  w.document.result = solidImage(40, 30, 0xFF0000FFu);  // changed in the window after the run took its canvas
  w.options.eraseBackground = true;
  const auto src = halves(40, 30, 0xFF406080u, 0xFF806040u);
  auto dest = gfx::Surface::make(40, 30);
  const EffectContext ctx = eraseContext(false, solidImage(40, 30, 0xFFC00000u));
  run(effects::applyWatercolor, src, *dest, {0, 40, 40, 0, 0}, false, ctx);  // opacity 0: no splat is ever accepted
  const uint32_t p = dest->row(15)[20];
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_GT((p >> 16) & 0xFF, 150u);
  EXPECT_LT(p & 0xFF, 40u);
}

TEST(Watercolor, SplatsPaintedOverAPictureTakeAHalfTransparentPhotosOwnColor) {
  // Straight (200, 100, 50) at half alpha over an empty canvas: the splats carry that colour at that
  // alpha; the stored bytes taken for a colour painted it at half strength.
  const auto src = solidImage(60, 40, 0x80643219u);
  auto dest = gfx::Surface::make(60, 40);
  run(effects::applyWatercolor, src, *dest, {2, 40, 40, 100, 0}, false, eraseContext(false, solidImage(60, 40, 0u)));
  int painted = 0;
  for (int y = 5; y < 35; ++y)
    for (int x = 5; x < 55; ++x) {
      const uint32_t p = dest->row(y)[x], a = p >> 24;
      if (a < 64) continue;
      ++painted;
      ASSERT_NEAR(int((p >> 16) & 0xFF) * 255 / int(a), 200, 12) << x << "," << y;
      ASSERT_NEAR(int((p >> 8) & 0xFF) * 255 / int(a), 100, 12) << x << "," << y;
    }
  EXPECT_GT(painted, 1000);
}

TEST(Watercolor, SmallerCanvasLeavesTheRestTransparent) {
  const auto src = halves(40, 30, 0xFF406080u, 0xFF806040u);
  auto dest = gfx::Surface::make(40, 30);
  const EffectContext ctx = eraseContext(false, solidImage(10, 50, 0xFFC00000u));
  run(effects::applyWatercolor, src, *dest, {0, 40, 40, 0, 0}, false, ctx);
  EXPECT_EQ(dest->row(15)[30], 0u);
  EXPECT_EQ(dest->row(15)[3] >> 24, 255u);
}

TEST(Watercolor, TheOutermostRowsAndColumnsArePaintedLikeTheRest) {
  // Few and large splats: spokes that stopped at the picture's edge left the last row and column
  // half painted, a light strip on the white paper (steps 25 to 60 times the inner ones). The outermost
  // lines must stay opaque and step from their neighbours about as much as neighbouring lines inside do.
  // The run seeds itself from the clock and the shared sequence, so both are fixed: the splats land the
  // same every time.
  rtl::setHighResolutionCounterForTesting(0x5eed5eedull);
  const auto src = painting_fixtures::photo(200, 150);
  painting_fixtures::PreviewContext preview;
  for (const bool isPreview : {false, true})
    for (const std::array<int, 5> p : {std::array{0, 40, 40, 100, 20}, std::array{5, 40, 60, 100, 100}}) {
      auto dest = gfx::Surface::make(200, 150);
      rtl::globalRandom().setSeed(77);
      run(effects::applyWatercolor, src, *dest, p, isPreview, isPreview ? preview.ctx : eraseContext(true));
      const auto e = painting_fixtures::edgeSteps(*dest);
      EXPECT_TRUE(e.edgesOpaque);
      EXPECT_LE(e.side[0], 1.5 * e.innerRows) << "top, P1 " << p[0] << (isPreview ? " preview" : "");
      EXPECT_LE(e.side[1], 1.5 * e.innerRows) << "bottom, P1 " << p[0] << (isPreview ? " preview" : "");
      EXPECT_LE(e.side[2], 1.5 * e.innerCols) << "left, P1 " << p[0] << (isPreview ? " preview" : "");
      EXPECT_LE(e.side[3], 1.5 * e.innerCols) << "right, P1 " << p[0] << (isPreview ? " preview" : "");
    }
  rtl::setHighResolutionCounterForTesting(std::nullopt);
}

TEST(Watercolor, CancelledRunsAndStalePreviewsLeaveDestUntouched) {
  const auto src = halves(40, 30, 0xFF406080u, 0xFF806040u);
  auto dest = gfx::Surface::make(40, 30);
  std::atomic<bool> cancel{true};
  EffectContext fin;
  fin.job.cancel = &cancel;
  EXPECT_THROW(run(effects::applyWatercolor, src, *dest, {30, 40, 40, 100, 20}, false, fin), RunCancelled);
  EXPECT_EQ(dest->row(10)[10], 0u);

  std::atomic<uint64_t> gen{2};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 1;
  stale.job.currentGeneration = &gen;
  EXPECT_THROW(run(effects::applyWatercolor, src, *dest, {30, 40, 40, 100, 20}, true, stale), RunCancelled);
  EXPECT_EQ(dest->row(10)[10], 0u);
}

// The splats are painted on a thread of their own behind the search for the next: a cancel in the
// middle ends the run, with the painting thread stopped on the way out.
TEST(Watercolor, ACancelWhileSplatsArePaintedEndsTheRun) {
  std::atomic<bool> cancel{false};
  EffectContext fin = eraseContext(true);
  fin.job.cancel = &cancel;
  auto dest = gfx::Surface::make(400, 300);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel = true;
  });
  EXPECT_THROW(run(effects::applyWatercolor, translucent(400, 300, 5), *dest, {100, 40, 40, 100, 20}, false, fin),
               RunCancelled);
  canceller.join();
}

// ---------------------------------------------------------------------------------------------------
// Vibrance finishing pass

uint32_t opaque(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

TEST(VibrancePop, NeutralSettingsAndMixZeroKeepOpaquePixels) {
  const std::vector<uint32_t> px = {opaque(0, 0, 0), opaque(255, 255, 255), opaque(200, 120, 40), opaque(13, 250, 97),
                                    opaque(128, 128, 129)};
  for (int k : {0, 40, 100})
    for (int m : {0, 70, 100})
      for (uint32_t p : px) EXPECT_EQ(effects::vibrancePixel(p, {.skinProtect = k, .mix = m}), p);
  for (uint32_t p : px)
    EXPECT_EQ(
        effects::vibrancePixel(p, {.vibrance = 100, .saturation = -60, .contrast = 100, .skinProtect = 40, .mix = 0}),
        p);
}

TEST(VibrancePop, FullDesaturationGivesLuma) {
  const uint32_t out = effects::vibrancePixel(opaque(200, 100, 50), {0, -100, 0, 0, 100});
  const float luma = 0.299f * 200 / 255 + 0.587f * 100 / 255 + 0.114f * 50 / 255;
  const uint32_t g = uint32_t(std::lrint(double(luma) * 255));
  EXPECT_EQ(out, opaque(g, g, g));
}

TEST(VibrancePop, ContrastAroundMiddleGrey) {
  const uint32_t up = effects::vibrancePixel(opaque(64, 64, 64), {0, 0, 100, 0, 100});
  const uint32_t down = effects::vibrancePixel(opaque(64, 64, 64), {0, 0, -100, 0, 100});
  EXPECT_EQ(up & 0xFF, 13u);     // (0.251 - 0.5) * 1.8 + 0.5
  EXPECT_EQ(down & 0xFF, 115u);  // (0.251 - 0.5) * 0.2 + 0.5
}

TEST(VibrancePop, SkinHuesAreSpared) {
  const uint32_t skin = opaque(230, 140, 80);  // hue 36 degrees
  const uint32_t green = opaque(60, 200, 60);
  auto spread = [](uint32_t p) { return int((p >> 16) & 0xFF) - int(p & 0xFF); };
  const int free = spread(effects::vibrancePixel(skin, {.saturation = 100}));
  const int kept = spread(effects::vibrancePixel(skin, {.saturation = 100, .skinProtect = 100}));
  EXPECT_GT(free, kept);
  EXPECT_GT(kept, spread(skin));
  EXPECT_EQ(effects::vibrancePixel(green, {.saturation = 100}),
            effects::vibrancePixel(green, {.saturation = 100, .skinProtect = 100}));
}

TEST(VibrancePop, TranslucentPixelsStayPremultiplied) {
  EXPECT_EQ(effects::vibrancePixel(0u, {.vibrance = 8, .saturation = 5, .contrast = 2, .skinProtect = 40, .mix = 70}),
            0u);
  for (uint32_t a : {1u, 30u, 128u, 254u}) {
    const uint32_t p = (a << 24) | ((a * 9 / 10) << 16) | ((a / 3) << 8) | (a / 7);
    const uint32_t o = effects::vibrancePixel(p, {.vibrance = 100, .saturation = 100, .contrast = 100});
    EXPECT_EQ(o >> 24, a);
    EXPECT_LE((o >> 16) & 0xFF, a);
    EXPECT_LE((o >> 8) & 0xFF, a);
    EXPECT_LE(o & 0xFF, a);
  }
}

// A missing image is a snapshot that could not be made: the pass says memory ran out, Dest untouched.
TEST(VibrancePop, ReplacesDestAndRefusesAMissingImage) {
  auto dest = gfx::Surface::make(4, 3);
  dest->row(1)[1] = 0xFF123456u;
  EXPECT_THROW(effects::vibrancePop(nullptr, dest.get(),
                                    {.vibrance = 8, .saturation = 5, .contrast = 2, .skinProtect = 40, .mix = 70}),
               std::bad_alloc);
  EXPECT_EQ(dest->row(1)[1], 0xFF123456u);
  effects::vibrancePop(solidImage(2, 2, 0xFF808080u), dest.get(), {});
  EXPECT_EQ(dest->row(1)[1], 0xFF808080u);
  EXPECT_EQ(dest->row(2)[3], 0u);  // outside the image: cleared
}

// ---------------------------------------------------------------------------------------------------
// Edge-stroke overlay

gfx::ImageRef grid(int w, int h, const std::function<uint32_t(int, int)>& f) {
  auto s = gfx::Surface::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->row(y)[x] = f(x, y);
  return s->snapshot();
}

// The strokes the watercolour lays over its painting.
constexpr effects::EdgeStrokes kStrokes{.threshold = 5, .tone = 230, .strength = 10};

TEST(EdgeStrokes, VerticalEdgeGivesStrokesAlongIt) {
  const auto src = grid(20, 20, [](int x, int) { return x < 10 ? 0xFFFFFFFFu : 0xFF000000u; });
  auto s = gfx::Surface::make(20, 20);
  effects::renderEdgeStrokes(src, s.get(), kStrokes);
  EXPECT_EQ(s->row(10)[3], 0xFFFFFFFFu);  // far from the edge: white paper
  EXPECT_EQ(s->row(10)[16], 0xFFFFFFFFu);
  const uint32_t e = s->row(10)[9];
  EXPECT_EQ(e >> 24, 255u);
  EXPECT_LT(e & 0xFF, 200u);
  EXPECT_EQ(e & 0xFF, (e >> 16) & 0xFF);  // grey
}

TEST(EdgeStrokes, EdgesRunningOutOfThePictureAreStrokedToItsBorder) {
  // Stripes across the picture: every line across them is alike, so the outermost ones must be
  // stroked as the middle one is; reading nothing beyond the edge left them lighter.
  const auto across = grid(40, 30, [](int, int y) { return (y / 6) % 2 ? 0xFF202020u : 0xFFE0E0E0u; });
  const auto down = grid(30, 40, [](int x, int) { return (x / 6) % 2 ? 0xFF202020u : 0xFFE0E0E0u; });
  auto s = gfx::Surface::make(40, 30);
  effects::renderEdgeStrokes(across, s.get(), kStrokes);
  for (int y = 0; y < 30; ++y)
    for (int x : {0, 1, 38, 39}) ASSERT_EQ(s->row(y)[x], s->row(y)[20]) << x << "," << y;
  auto t = gfx::Surface::make(30, 40);
  effects::renderEdgeStrokes(down, t.get(), kStrokes);
  for (int y : {0, 1, 38, 39})
    for (int x = 0; x < 30; ++x) ASSERT_EQ(t->row(y)[x], t->row(20)[x]) << x << "," << y;
}

TEST(EdgeStrokes, AHalfTransparentPictureHasTheEdgesOfItsColors) {
  // The same edge at alpha 128: its strokes are those of the opaque edge, not half as dark.
  const auto opaqueEdge = grid(20, 20, [](int x, int) { return x < 10 ? 0xFFFFFFFFu : 0xFF000000u; });
  const auto halfEdge = grid(20, 20, [](int x, int) { return x < 10 ? 0x80808080u : 0x80000000u; });
  auto a = gfx::Surface::make(20, 20), b = gfx::Surface::make(20, 20);
  effects::renderEdgeStrokes(opaqueEdge, a.get(), kStrokes);
  effects::renderEdgeStrokes(halfEdge, b.get(), kStrokes);
  EXPECT_EQ(b->row(10)[9] & 0xFF, a->row(10)[9] & 0xFF);
  EXPECT_EQ(b->row(10)[9] >> 24, 255u);
}

TEST(EdgeStrokes, FlatAndDiagonalPicturesDrawNothing) {
  auto s = gfx::Surface::make(16, 16);
  effects::renderEdgeStrokes(solidImage(16, 16, 0xFF336699u), s.get(), kStrokes);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(s->row(y)[x], 0xFFFFFFFFu);
  // Beyond the picture its edge pixels go on, so where the diagonal runs out of it the edge turns
  // along the border and is stroked; within a stroke's reach (13 pixels) of the border that may show.
  auto d = gfx::Surface::make(48, 48);
  effects::renderEdgeStrokes(grid(48, 48, [](int x, int y) { return x + y < 48 ? 0xFFFFFFFFu : 0xFF000000u; }), d.get(),
                             kStrokes);
  for (int y = 14; y < 34; ++y)
    for (int x = 14; x < 34; ++x) ASSERT_EQ(d->row(y)[x], 0xFFFFFFFFu) << x << "," << y;
}

TEST(EdgeStrokes, WeakToneDrawsNothingOnAModerateEdge) {
  const auto src = grid(20, 20, [](int x, int) { return x < 10 ? 0xFFFFFFFFu : 0xFF000000u; });
  auto s = gfx::Surface::make(20, 20);
  // Darkness 12 - j - 37 is never positive.
  effects::renderEdgeStrokes(src, s.get(), {.threshold = 5, .tone = 0, .strength = 10});
  EXPECT_EQ(s->row(10)[9], 0xFFFFFFFFu);
  effects::renderEdgeStrokes(src, s.get(), {.threshold = 5, .tone = 150, .strength = 10});
  const uint32_t mid = s->row(10)[9];
  effects::renderEdgeStrokes(src, s.get(), {.threshold = 5, .tone = 255, .strength = 10});
  EXPECT_LT(s->row(10)[9] & 0xFF, mid & 0xFF);
}

TEST(EdgeStrokes, TransparentSourceGivesOpaqueStrokesOnTransparency) {
  const auto src = grid(20, 20, [](int x, int y) {
    if (x == 0 && y == 0) return 0xFEFEFEFEu;
    return x < 10 ? 0xFFFFFFFFu : 0xFF000000u;
  });
  auto s = gfx::Surface::make(20, 20);
  effects::renderEdgeStrokes(src, s.get(), kStrokes);
  EXPECT_EQ(s->row(10)[3], 0u);
  EXPECT_EQ(s->row(10)[9] >> 24, 255u);
  expectPremultiplied(*s);
}

TEST(EdgeStrokes, TinySourcesLeaveTheSurfaceTransparent) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {2, 9}, {9, 2}}) {
    auto s = gfx::Surface::make(w, h);
    s->row(0)[0] = 0xFF112233u;
    effects::renderEdgeStrokes(solidImage(w, h, 0xFF000000u), s.get(), kStrokes);
    EXPECT_EQ(s->row(0)[0], 0u);
    auto d = gfx::Surface::make(w, h);
    d->row(0)[0] = 0xFF112233u;
    effects::edgeStrokeOverlay(solidImage(w, h, 0xFF000000u), d.get(), {.strokes = kStrokes, .opacity = 100});
    EXPECT_EQ(d->row(0)[0], 0xFF112233u);
  }
}

TEST(EdgeStrokes, OverlayOpacityAndBlendModes) {
  const auto src = grid(20, 20, [](int x, int) { return x < 10 ? 0xFFFFFFFFu : 0xFF000000u; });
  for (int blend : {0, -3, 1, 7}) {
    auto d = gfx::Surface::make(20, 20);
    gfx::Canvas(*d).clear(0xFFA08060u);
    effects::edgeStrokeOverlay(src, d.get(), {.strokes = kStrokes, .blend = blend, .opacity = 0});
    EXPECT_EQ(d->row(10)[9], 0xFFA08060u);
    effects::edgeStrokeOverlay(src, d.get(), {.strokes = kStrokes, .blend = blend, .opacity = 250});
    EXPECT_EQ(d->row(10)[3], 0xFFA08060u) << blend;  // white paper leaves the painting alone
    EXPECT_LT(d->row(10)[9] & 0xFF, 0x60u) << blend;
  }
}

}  // namespace
