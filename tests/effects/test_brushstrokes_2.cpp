// Brushstrokes 2: slider settings, tile picking, masks, small pictures, stroke undo, transparency
// and the pictures it shows along the way.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "effects/effect_table.h"
#include "effects/painting/brushstrokes_2.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "painting_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/threads.h"
#include "slider_run.h"

using namespace painting_fixtures;
using namespace effects::brushstrokes_2;

namespace {

// Small masks, so the tests do not depend on the built-in pictures.
struct SmallMasks {
  SmallMasks() {
    auto& repo = engine::AssetRepository::instance();
    const auto dab = [](int w, int h) {
      return picture(w, h, [&](int x, int y) {
        const int dx = 2 * x - w, dy = 2 * y - h;
        return dx * dx + dy * dy < w * h ? 0xFF000000u : 0u;
      });
    };
    repo.put("PaintBrushSim", dab(12, 12));
    repo.put("PaintBrushSim2", dab(8, 9));
    repo.put("PaintBrushSim3", dab(6, 6));
  }
};

const std::array<int, 5> kDefaults = defaultsOf(305);

TEST(Brushstrokes2, SliderSettings) {
  struct Case {
    std::array<int, 5> p;
    int lengthDivisor, countFactor, skipLevel, saturation;
  } cases[] = {{{50, 30, 25, 60, 70}, 23, 3, 195, 20},
               {{100, 100, 0, 100, 0}, 18, 9, 55, 100},
               {{0, 0, 100, 0, 100}, 28, 1, 255, -100},
               {{0, 0, 0, 50, 0}, 28, 1, 255, 0},
               {{-50, 900, 7, 1000, 0}, 28, 9, 55, 100}};
  for (const Case& c : cases) {
    // The engine holds the values to the sliders' ranges before the settings are made.
    const std::array<int, 5> v = effects::kBrushstrokes2Effect.routineValues(c.p);
    const Settings s(effect_runs::sliderRun({v[0], v[1], v[2], v[3], v[4]}));
    EXPECT_EQ(s.lengthDivisor, c.lengthDivisor);
    EXPECT_EQ(s.countFactor, c.countFactor);
    EXPECT_EQ(s.skipLevel, c.skipLevel);
    EXPECT_EQ(s.saturation, c.saturation);
  }
  EXPECT_FLOAT_EQ(Settings(effect_runs::sliderRun({0, 0, 64, 0, 0})).acceptance, 1.25f);
}

TEST(Brushstrokes2, TilesArePickedByCumulativeWeight) {
  Tiles t(96, 32);  // three tiles
  ASSERT_EQ(t.columns, 3);
  t.error = {0, 100, 10};
  t.count = {0, 0, 0};
  t.buildWeights();
  EXPECT_EQ(t.cumulative, (std::vector<int64_t>{1, 101, 111}));
  struct Case {
    double r;
    int tile;
  } cases[] = {{0.0, 0},         {0.5 / 111, 0},   {1.0 / 111, 0}, {2.5 / 111, 1},
               {100.5 / 111, 1}, {102.5 / 111, 2}, {0.9999, 2}};
  for (const Case& c : cases) EXPECT_EQ(t.pick(c.r), c.tile) << c.r;
  // Many rejected strokes damp a tile's weight.
  t.count = {0, 41, 0};
  t.buildWeights();
  EXPECT_EQ(t.cumulative[1] - t.cumulative[0], 100 / 3);
}

TEST(Brushstrokes2, MissingMasksBecomeTheDisc) {
  const Mask disc = loadBrushMask(nullptr);
  ASSERT_EQ(disc.w, 32);
  ASSERT_EQ(disc.h, 32);
  EXPECT_EQ(disc.alpha[16 * 32 + 16], 255);
  EXPECT_EQ(disc.alpha[0], 0);
  EXPECT_EQ(disc.alpha[16 * 32 + 8], 128);  // halfway to the rim: Round(0.5 * 255)
  const Mask m = loadBrushMask(picture(3, 2, [](int x, int y) { return uint32_t(10 * (x + 3 * y)) << 24; }));
  EXPECT_EQ(m.alpha, (std::vector<uint8_t>{0, 10, 20, 30, 40, 50}));
}

TEST(Brushstrokes2, SmallPicturesAreLeftAloneOrPainted) {
  SmallMasks masks;
  const auto ctx = finalContext();
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {1, 40}, {40, 1}, {30, 9}}) {
    auto dest = filled(w, h, 0x80402010u);
    // Nothing to do: the engine then keeps the document as it is.
    EXPECT_THROW(run(effects::applyBrushstrokes2, photo(w, h), *dest, kDefaults, false, ctx), engine::NothingToDo);
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x80402010u) << w << "x" << h;
  }
  for (auto [w, h] : {std::pair{10, 10}, {11, 300}}) {
    auto dest = gfx::Surface::make(w, h);
    run(effects::applyBrushstrokes2, photo(w, h), *dest, kDefaults, false, ctx);
    for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p >> 24, 255u) << w << "x" << h;
  }
}

TEST(Brushstrokes2, StrokesThatDoNotHelpAreUndonePixelExact) {
  // Painting over a flat photo that the canvas already matches: every stroke is tested (the erase
  // option is off) and every one makes it worse, so none may stay. Flat colour passes the
  // sharpening unchanged and 50 % saturation means no colour pass.
  SmallMasks masks;
  const auto flat = picture(80, 60, [](int, int) { return 0xFF608040u; });
  auto ctx = finalContext(false);
  ctx.inputs.canvas = flat;
  auto dest = gfx::Surface::make(80, 60);
  run(effects::applyBrushstrokes2, flat, *dest, {100, 100, 25, 50, 100}, false, ctx);
  EXPECT_EQ(pixelsOf(*dest), pixelsOf(flat));
}

TEST(Brushstrokes2, TransparencyOfThePhotoIsKeptWithColorsPremultiplied) {
  // The white underpainting lies under transparent pixels too; restoring the alpha alone would leave
  // colour above alpha there.
  SmallMasks masks;
  const auto src = cutout(90, 80);
  for (bool preview : {false, true}) {
    PreviewContext pc;
    const engine::EffectContext ctx = preview ? pc.ctx : finalContext();
    auto dest = gfx::Surface::make(90, 80);
    run(effects::applyBrushstrokes2, src, *dest, kDefaults, preview, ctx);
    const auto px = pixelsOf(*dest);
    EXPECT_TRUE(validPremultiplied(px));
    int painted = 0;
    for (size_t n = 0; n < px.size(); ++n) {
      ASSERT_EQ(px[n] >> 24, src->data()[n] >> 24) << n;
      if ((src->data()[n] >> 24) == 0) {
        ASSERT_EQ(px[n], 0u) << n;
      }
      painted += (px[n] >> 24) == 255 && px[n] != src->data()[n];
    }
    EXPECT_GT(painted, 100);
  }
}

// Strokes are laid on several workers while the next are planned: the picture stays that of the
// seed, with one worker and with several. At 480 x 360 and full iterations, the last cycles plan more
// strokes than one batch holds.
TEST(Brushstrokes2, TheSameSeedGivesTheSamePictureWithOneWorkerAndWithSeveral) {
  SmallMasks masks;
  const auto src = photo(480, 360);
  std::array<int, 5> sliders = kDefaults;
  sliders[1] = 100;
  std::vector<uint32_t> first;
  for (const int workers : {4, 1, 4}) {
    rtl::setWorkerCount(workers);
    rtl::globalRandom().setSeed(4711);
    auto dest = gfx::Surface::make(480, 360);
    run(effects::applyBrushstrokes2, src, *dest, sliders, false, finalContext());
    if (first.empty()) first = pixelsOf(*dest);
    else EXPECT_EQ(pixelsOf(*dest), first) << workers;
  }
  rtl::setWorkerCount(0);
}

TEST(Brushstrokes2, ACancelledRunLeavesByTheAbort) {
  SmallMasks masks;
  std::atomic<bool> cancel{true};
  auto ctx = finalContext();
  ctx.job.cancel = &cancel;
  auto dest = filled(60, 40, 0x12345678u);
  EXPECT_THROW(run(effects::applyBrushstrokes2, photo(60, 40), *dest, kDefaults, false, ctx), engine::RunCancelled);
  for (uint32_t p : pixelsOf(*dest)) ASSERT_EQ(p, 0x12345678u);
}

TEST(Brushstrokes2, ACancelWhileStrokesAreLaidEndsTheRun) {
  SmallMasks masks;
  std::atomic<bool> cancel{false};
  auto ctx = finalContext();
  ctx.job.cancel = &cancel;
  std::array<int, 5> sliders = kDefaults;
  sliders[1] = 100;
  auto dest = gfx::Surface::make(400, 300);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel = true;
  });
  EXPECT_THROW(run(effects::applyBrushstrokes2, photo(400, 300), *dest, sliders, false, ctx), engine::RunCancelled);
  canceller.join();
}

TEST(Brushstrokes2, ThroughTheEngine_EachShownPictureIsItsOwn) {
  SmallMasks masks;
  rtl::setMainThread();
  RecordingWindow w;
  w.document.source = photo(120, 90);
  w.document.result = w.document.source;
  w.options.eraseBackground = true;
  engine::EffectEngine::instance().start(w.session, effects::effectNumbered(305), {50, 30, 25, 60, 70});
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(60), true));
  rtl::pumpMainThreadCalls();
  // The underpainting, then every tenth cycle (0, 10, .., 500).
  ASSERT_GE(w.shown.size(), 52u);
  std::set<uint64_t> distinct;
  for (const auto& [img, px] : w.shown) {
    EXPECT_EQ(pixelsOf(img), px);
    distinct.insert(img->uniqueId());
  }
  EXPECT_GE(distinct.size(), 52u);
  EXPECT_NE(w.shown.front().second, w.shown[40].second);
  EXPECT_FALSE(w.run.busy());
}

}  // namespace
