// Vintage / Sepia: known pixels through known settings, the film texture, premultiplied colour that never
// exceeds alpha, tiny pictures, repeatable grain and cancelled runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "effects/photo/film_grain.h"
#include "effects/photo/vintage_sepia.h"
#include "engine/asset_repository.h"
#include "engine/effect_engine.h"
#include "film_look_fixtures.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/threads.h"

using namespace engine;
using testing_support::FakeWindow;
using testing_support::solidImage;

using namespace film_look_fixtures;

namespace {
TEST_F(NoTexture, VintageKnownPixel) {
  // Full desaturation, sepia mixed at 179/256, no blur, vignette or grain.
  auto out = runRoutine(effects::applyVintageSepia, solidImage(8, 8, 0xFFC86432), {0, 70, 0, 0, 0});
  // The source is (200, 100, 50). With the colour fully removed its luma, 124, is what the sepia
  // tone is mixed into, giving (157, 137, 105).
  EXPECT_EQ(out->row(3)[3], 0xFF9D8969u);
  // With grain but no texture: the hashed noise alone, (-40 * 15) div 256 = -2 at (7, 3).
  out = runRoutine(effects::applyVintageSepia, solidImage(8, 8, 0xFFC86432), {0, 70, 0, 50, 0});
  // The same -2 goes to all three channels: (157, 137, 105) becomes (155, 135, 103). The quotient
  // -600 / 256 is cut toward zero; rounding down would give -3.
  EXPECT_EQ(out->row(3)[7], 0xFF9B8767u);
  // Half the colour kept, no tone.
  out = runRoutine(effects::applyVintageSepia, solidImage(4, 4, 0xFFC86432), {50, 0, 0, 0, 0});
  // Halfway between the colour and its luma 124: (200 + 124) / 2 = 162, (100 + 124) / 2 = 112 and
  // (50 + 124) / 2 = 87.
  EXPECT_EQ(out->row(1)[1], 0xFFA27057u);
}

TEST_F(NoTexture, VintageFullColorNoToneGivesThePictureBack) {
  const auto src = translucentMix(40, 30);
  auto out = runRoutine(effects::applyVintageSepia, src, {100, 0, 0, 0, 0});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t p = out->row(y)[x], q = src->row(y)[x];
      ASSERT_EQ(p >> 24, q >> 24);
      // Alpha must match exactly, while colour may be one level off from rounding.
      for (int sh = 0; sh < 24; sh += 8) ASSERT_NEAR(int((p >> sh) & 0xFF), int((q >> sh) & 0xFF), 1);
    }
}

TEST_F(NoTexture, VintageCornersGetTheFullDepth) {
  auto out = runRoutine(effects::applyVintageSepia, solidImage(100, 100, 0xFFC8C8C8), {100, 0, 100, 0, 0});
  EXPECT_EQ(out->row(0)[0], 0xFF1E1E1Eu);  // Round(200 × 0.15) = 30
  // The centre keeps its 200, so the darkening depends on the distance from the middle and is not
  // laid evenly over the picture.
  EXPECT_EQ(out->row(50)[50], 0xFFC8C8C8u);
}

TEST(Vintage, FilmTextureAddsItsDeviationFromTheMean) {
  // Texture lumas 0 and 255 side by side: mean 127, so the grain adds -127 or +128 at P4 = 100
  // (times P4 / 100), on top of the hashed noise.
  auto tex = gfx::Surface::make(2, 1);
  tex->row(0)[0] = 0xFF000000u;
  tex->row(0)[1] = 0xFFFFFFFFu;
  // The texture is shared by later runs, so it is taken away again straight after this one; the
  // NoTexture tests count on its absence.
  setFilmTexture(tex->snapshot());
  auto out = runRoutine(effects::applyVintageSepia, solidImage(4, 2, 0xFF808080), {100, 0, 0, 40, 0});
  setFilmTexture(nullptr);
  // 40 * 0.306 = 12.24, so the hashed noise has amplitude 12 here.
  const int amp = int(rtl::roundHalfEven(40 * 0.306));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The texture repeats across the picture: even columns read black and odd ones white. Its
      // share is -127 * 40 / 100 = -50 or 128 * 40 / 100 = 51, cut toward zero, and the two parts
      // are divided separately before they are added.
      const int noise = effects::film::grainHash(x, y) * amp / 256 + ((x % 2 ? 255 : 0) - 127) * 40 / 100;
      // The clamp has to come before the multiplication that copies the value into three channels,
      // or an overflow would spill into the next channel.
      const uint32_t v = uint32_t(std::clamp(128 + noise, 0, 255));
      EXPECT_EQ(out->row(y)[x], 0xFF000000u | v * 0x010101u) << x << "," << y;
    }
}

TEST_F(NoTexture, VintageGrainIsTheSameEveryRun) {
  const auto src = translucentMix(64, 48);
  // All five sliders are above 0, so a random source in any of the steps would show; the grain
  // hash takes nothing but the pixel's position.
  auto a = runRoutine(effects::applyVintageSepia, src, {20, 70, 50, 100, 25});
  auto b = runRoutine(effects::applyVintageSepia, src, {20, 70, 50, 100, 25});
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(a->row(y)[x], b->row(y)[x]);
}

TEST(Vintage, ColorStaysUnderAlphaWithTheTextureToo) {
  auto tex = gfx::Surface::make(3, 3);
  // Five black and four white texels have a mean of about 113, so at full grain a white one adds
  // some 142 levels, enough to push colour past alpha unless it is held.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) tex->row(y)[x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  setFilmTexture(tex->snapshot());
  const auto src = translucentMix(50, 40);
  auto out = runRoutine(effects::applyVintageSepia, src, {0, 70, 50, 100, 25});
  setFilmTexture(nullptr);
  expectColorWithinAlpha(*out, *src, true);
}

TEST_F(NoTexture, OneWorkerOrManyGiveTheSamePicture) {
  const auto src = translucentMix(131, 257);
  const Routine fx = effects::applyVintageSepia;
  rtl::setWorkerCount(1);
  auto alone = runRoutine(fx, src, {30, 70, 50, 60, 0});
  rtl::setWorkerCount(4);
  auto shared = runRoutine(fx, src, {30, 70, 50, 60, 0});
  // The worker count is global. It is reset before the comparison because a failing ASSERT leaves
  // the test at once and would pass the setting on to later tests.
  rtl::setWorkerCount(0);
  for (int y = 0; y < 257; ++y)
    for (int x = 0; x < 131; ++x) ASSERT_EQ(alone->row(y)[x], shared->row(y)[x]) << x << "," << y;
}

TEST_F(NoTexture, NearlyTransparentPixelsAreLeftAsDrawn) {
  auto s = gfx::Surface::make(3, 1);
  // Alpha 4 must come back byte for byte although tone, vignette and grain are at full strength.
  // The blur stays at 0 so that neighbours cannot mix in.
  s->row(0)[0] = 0x04040302u;
  s->row(0)[1] = 0x00000000u;
  s->row(0)[2] = 0x05050505u;
  const auto src = s->snapshot();
  const Routine fx = effects::applyVintageSepia;
  auto out = runRoutine(fx, src, {0, 100, 100, 100, 0});
  EXPECT_EQ(out->row(0)[0], 0x04040302u);
  EXPECT_EQ(out->row(0)[1], 0u);
}

TEST_F(NoTexture, ColorNeverAboveAlphaOnATranslucentPicture) {
  const auto src = translucentMix(97, 61);
  const Routine fx = effects::applyVintageSepia;
  for (int p : {0, 50, 100}) {
    // Kept colour and tone trade places while grain stays at 100, the setting that pushes channels
    // furthest.
    auto out = runRoutine(fx, src, {p, 100 - p, p, 100, 0});
    expectColorWithinAlpha(*out, *src);
  }
  // Even bright grain on translucent white must stay under alpha.
  const auto white = solidImage(32, 32, 0x80808080u);
  expectColorWithinAlpha(*runRoutine(effects::applyVintageSepia, white, {100, 100, 0, 100, 0}), *white);
}

TEST_F(NoTexture, TinyPicturesDoNotBreak) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}}) {
    const auto src = translucentMix(w, h);
    const Routine fx = effects::applyVintageSepia;
    for (int p : {0, 25, 100}) {
      auto out = runRoutine(fx, src, {p, p, p, p, p});
      ASSERT_TRUE(out);
      // The last argument is true when the blur slider, the fifth, is above 0, as in the texture
      // test; the runs without blur leave it out.
      expectColorWithinAlpha(*out, *src, p > 0);
    }
  }
}

TEST_F(NoTexture, SlidersOutsideTheirRangeAreClamped) {
  const auto src = translucentMix(20, 20);
  const Routine fx = effects::applyVintageSepia;
  // The engine holds the values to the sliders' ranges before the routine sees them.
  const engine::EffectDescriptor& d = effects::kVintageSepiaEffect;
  // The values come out as 0, 100, 100, 0 and 100, the set given to the second run.
  const auto v = d.routineValues({-500, 1000000, 2147483647, -2147483647, 900});
  auto wild = runRoutine(fx, src, {v[0], v[1], v[2], v[3], v[4]});
  auto sane = runRoutine(fx, src, {0, 100, 100, 0, 100});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(wild->row(y)[x], sane->row(y)[x]);
}

TEST_F(NoTexture, CancelledFinalRunAndStalePreviewStopQuietly) {
  const auto src = solidImage(64, 300, 0xFFC86432);
  std::atomic<bool> cancel{true};
  EffectContext cancelled;
  cancelled.job.cancel = &cancel;
  std::atomic<uint64_t> newest{5};
  EffectContext stale;
  stale.job.preview = true;
  // Generation 4 against a newest of 5 makes this preview outdated before it begins.
  stale.job.generation = 4;
  stale.job.currentGeneration = &newest;
  const Routine fx = effects::applyVintageSepia;
  for (const EffectContext* ctx : {&cancelled, &stale}) {
    std::unique_ptr<gfx::Surface> out;
    // Unlike the painting routines, this one returns without throwing when its run is over. The
    // surface is declared outside the macro because the statement runs in a block of its own.
    ASSERT_NO_THROW(out = runRoutine(fx, src, {0, 70, 50, 50, 0}, ctx == &stale, ctx));
    // Over before it started: the destination is as it came.
    for (int y = 0; y < 300; y += 37) ASSERT_EQ(out->row(y)[10], 0u);
  }
}

}  // namespace
