// Stochastic painting: settings, canvases with and without transparency, strips and tiny pictures,
// strokes that would not help, a smaller atlas.
#include <gtest/gtest.h>

#include "effects/effect_table.h"
#include "effects/painting/stochastic_painting.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace painting_fixtures;
using effects::stochastic_painting::Settings;

namespace {

// One row of five marks (a dark bar, a dab, ...): the rest of the 38 cells lie outside this atlas.
struct SmallAtlas {
  // Puts the brushes into the process-wide repository under the name the routine looks them up by;
  // the destructor puts null there. A test must therefore keep its SmallAtlas alive across the
  // run, or the picture stays bare canvas.
  SmallAtlas() {
    engine::AssetRepository::instance().put("TemplateMatchingBrushes", picture(1250, 250, [](int x, int y) {
                                              // The picture is five 250-pixel cells side by side:
                                              // k is the cell, cx and cy count from its centre.
                                              // Pixel x = 610 lies in cell 2 at cx = -15.
                                              const int cx = x % 250 - 125, cy = y - 125, k = x / 250;
                                              // Odd cells hold a disc of radius 60, even ones a
                                              // bar that thickens with k: 39 rows in cell 0, 47 in
                                              // cell 4.
                                              const bool mark = k % 2 ? cx * cx + cy * cy < 60 * 60
                                                                      : std::abs(cy) < 20 + k && std::abs(cx) < 100;
                                              return mark ? 0xFF202020u : 0xFFFFFFFFu;
                                            }));
  }
  ~SmallAtlas() { engine::AssetRepository::instance().put("TemplateMatchingBrushes", nullptr); }
};

const std::array<int, 5> kDefaults = defaultsOf(307);

TEST(StochasticPainting, Settings) {
  // The sizes are twice the sliders, and alpha is 255 * 90 / 100 cut to 229. The stroke count fits
  // 1000 * 1000 / (20 * 20) = 2500 squares of the smallest size times the factor 35, and the
  // stride is a hundredth of that count.
  const Settings d(effect_runs::sliderRun({10, 50, 20, 50, 90}), 1000, 1000);
  EXPECT_EQ(d.minSize, 20);
  EXPECT_EQ(d.maxSize, 100);
  EXPECT_EQ(d.strokeAlpha, 229);
  EXPECT_DOUBLE_EQ(d.strokeFactor, 35);
  EXPECT_EQ(d.sampleStep, 5);
  EXPECT_EQ(d.maxTries, 6);
  EXPECT_EQ(d.totalStrokes, 87500);
  EXPECT_EQ(d.progressStride, 875);
  // The first row crosses the two size sliders: 30 and 10 give 60 and 20, which must come out in
  // ascending order. The all-zero row shows the floors, among them alpha 20 and one try, so that
  // strokes stay visible and get tried at all.
  struct Case {
    std::array<int, 5> p;
    int minSize, maxSize, alpha, tries, step;
  } cases[] = {{{30, 10, 20, 50, 90}, 20, 60, 229, 6, 5},   {{10, 50, 20, 50, 0}, 20, 100, 20, 6, 5},
               {{10, 50, 20, 50, 100}, 20, 100, 255, 6, 5}, {{10, 50, 20, 5, 90}, 20, 100, 229, 1, 10},
               {{10, 50, 90, 100, 90}, 20, 100, 229, 2, 3}, {{0, 0, 0, 0, 0}, 5, 10, 20, 1, 10},
               {{-9, 900, 70, 100, 900}, 5, 250, 255, 5, 2}};
  for (const Case& c : cases) {
    // As the engine hands them: held to the sliders' hard ranges.
    const Settings s(effect_runs::sliderRun(effects::kStochasticPaintingEffect.routineValues(c.p)), 100, 100);
    EXPECT_EQ(s.minSize, c.minSize);
    EXPECT_EQ(s.maxSize, c.maxSize);
    EXPECT_EQ(s.strokeAlpha, c.alpha);
    EXPECT_EQ(s.maxTries, c.tries);
    EXPECT_EQ(s.sampleStep, c.step);
  }
  // 380 pixels hold no whole 20 by 20 square, so the division gives 0 before the factor is
  // applied.
  EXPECT_EQ(Settings(effect_runs::sliderRun({10, 50, 20, 50, 90}), 19, 20).totalStrokes, 0);
  // 60000 / 400 = 150 squares make 5250 strokes; a hundredth would be 52, but the stride does not
  // drop below 100.
  EXPECT_EQ(Settings(effect_runs::sliderRun({10, 50, 20, 50, 90}), 6000, 10).progressStride, 100);
}

// Progress follows the strokes' work: it never goes back, runs from 1 to 100, and the large first
// strokes move it faster than their count would, most of all when the brushes are largest.
TEST(StochasticPainting, ProgressFollowsTheStrokesWork) {
  for (const std::array<int, 5>& p : {kDefaults, std::array<int, 5>{100, 100, 100, 100, 100},
                                      std::array<int, 5>{0, 0, 0, 0, 0}, std::array<int, 5>{10, 100, 90, 5, 90}}) {
    const Settings s(effect_runs::sliderRun(effects::kStochasticPaintingEffect.routineValues(p)), 4000, 3000);
    const effects::stochastic_painting::WorkShare share(s);
    EXPECT_EQ(share.percent(0), 1);
    EXPECT_EQ(share.percent(s.totalStrokes), 100);
    // It moves within a percent too: every thousandth of the strokes shows, and a run at high settings
    // spends seconds in one percent.
    double last = 0;
    int moves = 0;
    // The step needs at least 1000 strokes, hence the 4000 by 3000 picture: with fewer it would be
    // 0 and the loop would never end.
    for (int64_t i = 0; i <= s.totalStrokes; i += s.totalStrokes / 1000) {
      EXPECT_GE(share.percent(i), last) << i;
      moves += share.percent(i) > last;
      last = share.percent(i);
    }
    // The first look, from 0 to 1 percent, counts as a move too. A share rounded to whole percents
    // would give about 100 moves and fail here.
    EXPECT_GT(moves, 990);
    // The lead of the early strokes shows where sizes are far apart. The all-zero sliders give 5
    // and 10, too close for this check.
    if (s.maxSize > 4 * s.minSize) {
      EXPECT_GT(share.percent(s.totalStrokes / 10), 20);
    }
  }
  // With no strokes to lay, stroke 0 is also the end, so the answer is 100 and not the 1 of a run
  // with work ahead.
  EXPECT_EQ(effects::stochastic_painting::WorkShare(Settings(effect_runs::sliderRun(kDefaults), 19, 20)).percent(0),
            100);
}

TEST(StochasticPainting, PaintsTheCanvasItStartsFrom) {
  SmallAtlas atlas;
  const auto src = photo(100, 80);
  PreviewContext pc;
  for (bool preview : {false, true}) {
    auto dest = gfx::Surface::make(100, 80);
    run(effects::applyStochasticPainting, src, *dest, kDefaults, preview, preview ? pc.ctx : finalContext());
    const auto px = pixelsOf(*dest);
    int64_t err = 0, white = 0;
    for (size_t n = 0; n < px.size(); ++n) {
      ASSERT_EQ(px[n] >> 24, 255u);
      white += px[n] == 0xFFFFFFFFu;
      err += std::abs(int((px[n] >> 16) & 0xFF) - int((src->data()[n] >> 16) & 0xFF));
    }
    // Bare paper may cover less than a twentieth, 400 of the 8000 pixels. This catches a run that
    // lays too few strokes, while the error bound below catches strokes in wrong colours, judged
    // by red alone.
    EXPECT_LT(white, int64_t(px.size()) / 20);
    EXPECT_LT(err / int64_t(px.size()), 40);
  }
}

TEST(StochasticPainting, StrokesThatWouldNotHelpLeaveTheCanvasAsItWas) {
  // Painting over a canvas that is the photo itself (flat colour): no stroke can score above 0.
  SmallAtlas atlas;
  const auto flat = picture(90, 70, [](int, int) { return 0xFF3070B0u; });
  auto ctx = finalContext(false);
  // Source and canvas are the same image, so a single accepted stroke would show as a difference
  // in the exact comparison below.
  ctx.inputs.canvas = flat;
  auto dest = gfx::Surface::make(90, 70);
  run(effects::applyStochasticPainting, flat, *dest, kDefaults, false, ctx);
  EXPECT_EQ(pixelsOf(*dest), pixelsOf(flat));
}

TEST(StochasticPainting, TransparentAreasStartTransparentInTheRunsOwnSourceAndTakeNoStrokes) {
  SmallAtlas atlas;
  const auto src = cutout(120, 100);
  auto dest = gfx::Surface::make(120, 100);
  run(effects::applyStochasticPainting, src, *dest, {2, 4, 20, 50, 90}, false, finalContext());
  const auto px = pixelsOf(*dest);
  EXPECT_TRUE(validPremultiplied(px));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) {
      const int dx = x - 60, dy = y - 50;
      // Strokes are at most 8 pixels: far enough from the disc nothing reaches.
      if (dx * dx + dy * dy > 50 * 50) {
        // The whole word must be 0, so colour left behind without alpha fails as well.
        ASSERT_EQ(px[size_t(y) * 120 + size_t(x)], 0u) << x << "," << y;
      }
    }
  // The centre has to be painted, or an empty destination would pass the loop above.
  EXPECT_EQ(px[50 * 120 + 60] >> 24, 255u);

  // A preview starts white everywhere.
  PreviewContext pc;
  auto prev = gfx::Surface::make(120, 100);
  run(effects::applyStochasticPainting, src, *prev, {2, 4, 20, 50, 90}, true, pc.ctx);
  // This corner is 60 * 60 + 50 * 50 = 6100 from the centre in squares, beyond the 2500 limit, so
  // the final run left the same pixel clear.
  EXPECT_EQ(prev->row(0)[0], 0xFFFFFFFFu);
}

TEST(StochasticPainting, TinyStripAndAtlaslessRunsKeepThePreparedCanvas) {
  SmallAtlas atlas;
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {1, 50}, {19, 20}}) {
    // The odd fill shows whether the run wrote its white canvas although it had no stroke to lay;
    // a destination left alone would keep it.
    auto dest = filled(w, h, 0x12345678u);
    run(effects::applyStochasticPainting, photo(w, h), *dest, kDefaults, false, finalContext());
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0xFFFFFFFFu) << w << "x" << h;
  }
  // 6000 x 10: a one-row gradient map, and strokes all along.
  auto strip = gfx::Surface::make(6000, 10);
  run(effects::applyStochasticPainting, photo(6000, 10), *strip, {2, 5, 20, 50, 90}, false, finalContext());
  int painted = 0;
  for (uint32_t p : pixelsOf(*strip)) painted += p != 0xFFFFFFFFu;
  EXPECT_GT(painted, 6000 * 10 / 2);

  // Removes the brushes while the guard is still alive. The run must then end normally on its
  // white canvas, without throwing.
  engine::AssetRepository::instance().put("TemplateMatchingBrushes", nullptr);
  auto dest = gfx::Surface::make(100, 80);
  run(effects::applyStochasticPainting, photo(100, 80), *dest, kDefaults, false, finalContext());
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0xFFFFFFFFu);
}

TEST(StochasticPainting, ACancelledRunLeavesByTheAbort) {
  SmallAtlas atlas;
  std::atomic<bool> cancel{true};
  auto ctx = finalContext();
  // The context keeps a pointer to the flag, so the flag has to outlive the run. It is set
  // beforehand, and the fill in dest must survive.
  ctx.job.cancel = &cancel;
  auto dest = filled(60, 40, 0x12345678u);
  EXPECT_THROW(run(effects::applyStochasticPainting, photo(60, 40), *dest, kDefaults, false, ctx),
               engine::RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x12345678u);
}

TEST(StochasticPainting, ThroughTheEngine_TheFinishedPictureIsShownAndTheRunEnds) {
  SmallAtlas atlas;
  // Makes this thread the one that receives the run's window calls; they are delivered by the pump
  // after the wait, so the checks have to follow it.
  rtl::setMainThread();
  RecordingWindow w;
  w.document.source = photo(120, 90);
  // Result and source begin as one image, so the later inequality proves that the run replaced the
  // result.
  w.document.result = w.document.source;
  w.options.eraseBackground = true;
  engine::EffectEngine::instance().start(w.session, effects::effectNumbered(307), {10, 50, 20, 50, 90});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  ASSERT_FALSE(w.shown.empty());
  EXPECT_GE(w.hides, 1);
  EXPECT_FALSE(w.run.busy());
  EXPECT_EQ(w.shown.back().second, pixelsOf(w.document.result));
  EXPECT_NE(pixelsOf(w.document.result), pixelsOf(w.document.source));
  // An image already shown must still hold the pixels recorded beside it, so no later stroke may
  // be painted into it.
  for (const auto& [img, px] : w.shown) EXPECT_EQ(pixelsOf(img), px);
}

}  // namespace
