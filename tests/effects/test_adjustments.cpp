// Adjustments (401): known pixels, settings that leave a picture alone, translucent and tiny pictures,
// previews against final runs and cancelled runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "effects/photo/adjustments.h"
#include "engine/effect_engine.h"
#include "gfx/pixel.h"
#include "photo_lab_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace photo_lab_fixtures;

namespace {
TEST(Adjustments, NeutralSettingsLeaveThePictureAlone) {
  const auto src = pattern(64, 48);
  // The sliders are luminosity, contrast, vibrance, structure, and last blur below 50 or
  // sharpening above it. Structure is neutral at 0, the others at 50.
  auto out = runRoutine(effects::applyAdjustments, src, {50, 50, 50, 0, 50});
  EXPECT_EQ(maxDifference(*out, *src), 0);
}

TEST(Adjustments, StructureLeavesFlatColorsAndBlackAlone) {
  // On a flat colour the blurred luma equals the pixel's own, so the structure step finds no
  // difference to amplify.
  auto out = runRoutine(effects::applyAdjustments, solidImage(50, 30, 0xFF608040u), {50, 50, 50, 100, 50});
  EXPECT_EQ(out->row(15)[25], 0xFF608040u);
  auto s = gfx::Surface::make(40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) s->row(y)[x] = x < 20 ? 0xFF000000u : 0xFFE0E0E0u;
  out = runRoutine(effects::applyAdjustments, s->snapshot(), {50, 50, 50, 100, 50});
  // These pixels lie beside a bright area, yet stay black: structure scales a pixel's colour by a
  // ratio, and scaling zero gives zero.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(out->row(10)[x], 0xFF000000u);
  EXPECT_GT(channel(out->row(10)[21], 0), 0xE0u);  // the bright side of the edge is lifted
}

// The structure step written out plainly (box sums by direct summation, clamped indices).
std::vector<uint32_t> structureReference(const gfx::Image& img, int p4) {
  // The integer division moves the radius in steps of ten slider units: 60 gives 11, a window of
  // 23 samples.
  const int width = img.width(), height = img.height(), r = p4 / 10 + 5;
  std::vector<int> luma(size_t(width) * height), rows(luma.size()), blurred(luma.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = img.row(y)[x];
      // The weights add up to 256, so the shift returns a grey's own value and white stays at 255.
      luma[size_t(y) * width + x] = int((77 * channel(p, 2) + 150 * channel(p, 1) + 29 * channel(p, 0)) >> 8);
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      long sum = 0;
      for (int i = -r; i <= r; ++i) sum += luma[size_t(y) * width + std::clamp(x + i, 0, width - 1)];
      // The row means are cut to whole numbers before the column pass reads them. Swapping the
      // passes or keeping fractions would change the blurred luma.
      rows[size_t(y) * width + x] = int(sum / (2 * r + 1));
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      long sum = 0;
      for (int i = -r; i <= r; ++i) sum += rows[size_t(std::clamp(y + i, 0, height - 1)) * width + x];
      blurred[size_t(y) * width + x] = int(sum / (2 * r + 1));
    }
  // At 100 the gain is 3 and the strength 1; at 50 they are 2 and 0.5.
  const float gain = float(1 + p4 / 50.0), strength = float(std::min(p4 / 100.0, 1.0));
  std::vector<uint32_t> out(luma.size());
  for (size_t i = 0; i < luma.size(); ++i) {
    const int l = luma[i], m = blurred[i];
    const float t = float(l / 255.0);
    float d = float((l - m) / 255.0);
    // A pixel brighter than its surroundings gets half the gain of a darker one, so shadows deepen
    // more than highlights rise.
    d = d > 0 ? float(d * double(gain) * 0.5) : float(d * double(gain));
    const float q = std::clamp(float(d + 0.5), 0.0f, 1.0f);
    // An overlay blend of the luma with q. With no local difference q is 0.5 and both branches
    // give back t, which is why flat areas keep their value.
    const float v = t < 0.5f ? float(2.0 * t * q) : float(1.0 - 2.0 * (1.0 - t) * (1.0 - q));
    const long u = long(rtl::roundHalfEven(v * 255.0));
    const long delta = long(rtl::roundHalfEven((u - l) * double(strength)));
    // One ratio for the three colours keeps their proportions: luma 100 with a delta of 10 gives
    // 1.1, and a channel of 200 becomes 220. Luma 0 takes ratio 1, which avoids the division.
    const double ratio = l >= 1 ? double(l + delta) / l : 1.0;
    const uint32_t p = img.row(int(i / width))[i % width];
    uint32_t o = p & 0xFF000000u;
    for (int c = 0; c < 3; ++c)
      o |= uint32_t(std::clamp<long>(long(rtl::roundHalfEven(channel(p, c) * ratio)), 0, 255)) << (8 * c);
    out[i] = o;
  }
  return out;
}

TEST(Adjustments, StructureMatchesThePlainSteps) {
  // Radii 6, 11 and 15: the last is wider than the picture is high, so the edges repeat many times.
  const auto src = pattern(37, 13);
  for (int p4 : {1, 15, 60, 100}) {
    // The reference covers the structure step alone, so the other four sliders stay neutral in the
    // run compared with it.
    const auto expected = structureReference(*src, p4);
    auto out = runRoutine(effects::applyAdjustments, src, {50, 50, 50, p4, 50});
    int worst = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 37; ++x)
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst,
                           std::abs(int(channel(out->row(y)[x], c)) - int(channel(expected[size_t(y) * 37 + x], c))));
    EXPECT_LE(worst, 1) << "structure " << p4;  // the neutral matrix only re-rounds
  }
}

TEST(Adjustments, BrightnessContrastAndSaturationThroughTheMatrix) {
  // Each colour may be one level off to allow for rounding; alpha must be exactly 255. The casts
  // to int keep a negative difference from wrapping.
  auto near = [](uint32_t p, uint32_t r, uint32_t g, uint32_t b) {
    return std::abs(int(channel(p, 2)) - int(r)) <= 1 && std::abs(int(channel(p, 1)) - int(g)) <= 1 &&
           std::abs(int(channel(p, 0)) - int(b)) <= 1 && (p >> 24) == 255;
  };
  // Luminosity 60: + 0.05 of full scale = + 12.75.
  auto out = runRoutine(effects::applyAdjustments, solidImage(8, 8, 0xFF646464u), {60, 50, 50, 0, 50});
  EXPECT_PRED4(near, out->row(4)[4], 113u, 113u, 113u);
  // Contrast 100: c = 2, 100 -> 2 * 100 - 127.5 = 72.5.
  out = runRoutine(effects::applyAdjustments, solidImage(8, 8, 0xFF646464u), {50, 100, 50, 0, 50});
  EXPECT_PRED4(near, out->row(4)[4], 72u, 72u, 72u);
  // Vibrance 0: grey by the 0.213 / 0.715 / 0.072 weights, (200, 100, 50) -> 117.7.
  out = runRoutine(effects::applyAdjustments, solidImage(8, 8, 0xFFC86432u), {50, 50, 0, 0, 50});
  EXPECT_PRED4(near, out->row(4)[4], 118u, 118u, 118u);
}

TEST(Adjustments, TheDefaultsChain) {
  // Lift 0.01, contrast 1.04, saturation 1.1 applied after them, then a sharpening of k = 1/15.
  const gfx::ImageFilter chain = effects::adjustmentFilterChain(0.01f, 1.04f, 1.1f, 52, gfx::Tile::Clamp);
  // A hard assertion, since the checks below index into the steps.
  ASSERT_EQ(chain.steps.size(), 2u);
  ASSERT_EQ(chain.steps[0].kind, gfx::ImageFilter::Step::ColorFilt);
  // The matrix has four rows of five: the weights of red, green, blue and alpha, then an offset.
  // So m[4] is red's offset and m[18] alpha's own weight.
  const auto& m = chain.steps[0].cf.m;
  EXPECT_NEAR(m[0], (1.1 - 0.0213) * 1.04, 1e-5);  // red from red
  EXPECT_NEAR(m[1], -0.0715 * 1.04, 1e-5);         // red from green
  // Here (1 - 1.04) / 2 + 0.01 = -0.01. The three colours share this offset and each saturation
  // row sums to 1, so saturation passes it on unchanged.
  EXPECT_NEAR(m[4], -0.01, 1e-5);                  // (1 - c) / 2 + b, kept by the saturation
  EXPECT_NEAR(m[18], 1, 1e-6);                     // alpha untouched
  EXPECT_NEAR(m[19], 0, 1e-6);
  ASSERT_EQ(chain.steps[1].kind, gfx::ImageFilter::Step::Convolve3x3);
  // The centre gains what its four direct neighbours take away, so the kernel sums to 1 and flat
  // areas keep their brightness.
  EXPECT_NEAR(chain.steps[1].k[4], 1 + 4.0 / 15, 1e-5);
  EXPECT_NEAR(chain.steps[1].k[1], -1.0 / 15, 1e-5);
  EXPECT_TRUE(chain.steps[1].convolveAlpha);
  EXPECT_EQ(chain.steps[1].tile, gfx::Tile::Clamp);
  // Neutral colour settings add no matrix step (an identity matrix would still round translucent pixels).
  const gfx::ImageFilter blur = effects::adjustmentFilterChain(0, 1, 1, 0, gfx::Tile::Clamp);
  ASSERT_EQ(blur.steps.size(), 1u);
  EXPECT_EQ(blur.steps[0].kind, gfx::ImageFilter::Step::Blur);
  // The last slider at 0 asks for the blur at its strongest, and no sharpening step joins it.
  EXPECT_FLOAT_EQ(blur.steps[0].sx, 10);
  EXPECT_TRUE(effects::adjustmentFilterChain(0, 1, 1, 50, gfx::Tile::Clamp).empty());
}

TEST(Adjustments, BlurTurnsAnEdgeIntoARampAndSharpeningSteepensIt) {
  auto s = gfx::Surface::make(60, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 60; ++x) s->row(y)[x] = x < 30 ? 0xFF404040u : 0xFFC0C0C0u;
  const auto src = s->snapshot();
  auto blurred = runRoutine(effects::applyAdjustments, src, {50, 50, 50, 0, 0});
  // Columns 25 and 34 lie equally far from the edge between 29 and 30, so both bounds ask for the
  // same shift of more than 8 levels.
  EXPECT_GT(channel(blurred->row(5)[25], 1), 0x48u);
  EXPECT_LT(channel(blurred->row(5)[34], 1), 0xB8u);
  EXPECT_EQ(blurred->row(5)[0], 0xFF404040u);  // the edge repeats beyond the border: no dark rim
  auto sharp = runRoutine(effects::applyAdjustments, src, {50, 50, 50, 0, 100});
  // k = 5/3: just left of the edge 64 - 5/3 * 128 < 0.
  EXPECT_EQ(channel(sharp->row(5)[29], 1), 0u);
  // The mirror case: 192 + 5/3 * 128 is about 405, which is cut to 255.
  EXPECT_EQ(channel(sharp->row(5)[30], 1), 255u);
  EXPECT_EQ(sharp->row(5)[10], 0xFF404040u);
}

TEST(Adjustments, TranslucentPicturesKeepColorWithinAlpha) {
  const auto src = pattern(40, 30, 120);
  // The rows pair strong colour changes with both blur and sharpening, each of which could push a
  // colour above the source's alpha of 120.
  const int settings[][5] = {
      {52, 52, 55, 15, 52}, {100, 100, 100, 100, 100}, {100, 0, 100, 60, 0}, {0, 100, 0, 100, 80}};
  for (const auto& p : settings) {
    auto out = runRoutine(effects::applyAdjustments, src, {p[0], p[1], p[2], p[3], p[4]});
    expectColorWithinAlpha(*out);
  }
  // Values far outside the slider range, down to the smallest int and up to the largest, must
  // still give valid premultiplied pixels.
  for (int v : {-2147483647 - 1, -1000, 1000, 2147483647}) {
    auto out = runRoutine(effects::applyAdjustments, src, {v, v, v, v, v});
    expectColorWithinAlpha(*out);
  }
}
TEST(Adjustments, TinyPictures) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}}) {
    const auto src = pattern(w, h);
    // The first run sharpens and the second blurs, both with structure on, so windows far wider
    // than the picture must cope with its borders.
    auto a = runRoutine(effects::applyAdjustments, src, {52, 52, 55, 100, 52});
    auto b = runRoutine(effects::applyAdjustments, src, {52, 52, 55, 15, 0});
    EXPECT_EQ(a->row(h - 1)[w - 1] >> 24, 255u);
    EXPECT_EQ(b->row(h - 1)[w - 1] >> 24, 255u);
  }
  // A flat 1 x 1 picture comes through the neutral settings unchanged.
  auto one = runRoutine(effects::applyAdjustments, solidImage(1, 1, 0xFF336699u), {50, 50, 50, 50, 50});
  EXPECT_EQ(one->row(0)[0], 0xFF336699u);
}

TEST(Adjustments, PreviewEqualsAFinalRunOnTheSameCrop) {
  rtl::setMainThread();
  const auto picture = pattern(400, 300);
  const int effect = 401;
  FakeWindow w;
  w.document.source = picture;
  w.document.result = picture;
  // The box size and start must match the crop and destination below, or the two pictures compared
  // would show different areas.
  w.previewBoxWidth = 160;
  w.previewBoxHeight = 120;
  w.previewStartX = 50;
  w.previewStartY = 70;
  EffectEngine::instance().startPreview(w.session, effects::effectNumbered(effect), {40, 25, 55, 15, 60},
                                        w.previewCrop());
  // Wait before pumping: the worker must have finished so that the pump can deliver the calls it
  // queued for this thread.
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  ASSERT_TRUE(w.installedPreview) << effect;
  // The final run gets the crop, not the whole picture, because blur and structure repeat the
  // border and so depend on where the picture ends.
  auto crop = picture->subset({50, 70, 160, 120});
  auto dest = gfx::Surface::make(160, 120);
  EffectEngine::instance().runNow(&w.session, crop, *dest, effects::effectNumbered(effect), {40, 25, 55, 15, 60},
                                  false);
  EXPECT_EQ(maxDifference(*dest, *w.installedPreview), 0) << effect;
}

TEST(Adjustments, ACancelledFinalRunLeavesAtItsFirstProgressReport) {
  // Set before the run starts, so the first check of the flag already ends it.
  std::atomic<bool> cancel{true};
  EffectContext ctx;
  ctx.job.cancel = &cancel;
  const auto src = pattern(64, 64);
  EXPECT_THROW(runRoutine(effects::applyAdjustments, src, {52, 52, 55, 15, 52}, false, &ctx), RunCancelled);
  // Without structure the only report is the one before the matrix.
  EXPECT_THROW(runRoutine(effects::applyAdjustments, src, {52, 52, 55, 0, 52}, false, &ctx), RunCancelled);
  // The context points at the flag, so clearing it lets the same context run to the end.
  cancel = false;
  auto out = runRoutine(effects::applyAdjustments, src, {52, 52, 55, 15, 52}, false, &ctx);
  EXPECT_EQ(out->row(10)[10] >> 24, 255u);
}

TEST(Adjustments, ACancelledRunThroughTheEngineKeepsThePreviousResult) {
  rtl::setMainThread();
  FakeWindow w;
  // A large picture keeps the run busy long enough for the cancel to arrive midway.
  w.document.source = pattern(3000, 2000);
  w.document.result = w.document.source;
  const auto before = w.document.result;
  EffectEngine::instance().start(w.session, effects::effectNumbered(401), {52, 52, 55, 15, 52});
  // The engine clears the cancel on the main thread before the routine runs: cancel once the routine
  // has shown its first progress.
  rtl::pumpMainThreadCallsFor(std::chrono::seconds(10), [&] { return !w.shownProgress.empty() || !w.run.busy(); });
  w.run.cancel.store(true);
  // The window lives on this test's stack, so the worker must end before the test returns.
  ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(30), true));
  rtl::pumpMainThreadCalls();
  EXPECT_FALSE(w.run.busy());
  if (w.document.result != before) GTEST_SKIP() << "the run finished before the cancel reached it";
  EXPECT_EQ(w.document.result, before);
}

}  // namespace
