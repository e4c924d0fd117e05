// Retro film: known pixels through known settings, the grain, premultiplied colour that never exceeds alpha,
// tiny pictures and cancelled runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "effects/photo/film_grain.h"
#include "effects/photo/retro_film.h"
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
// Feeds flat and translucent pictures through the retro film routine and compares the results with
// fixed pixels, with the grain hash or with a second run. The fourth value is the grain and the
// fifth the vignette; both depend on the place in the picture, so the tests for exact colours keep
// them at 0. Translucent input is premultiplied, and its colour has to stay within alpha whatever
// the settings. Cancelled and outdated runs return without throwing and leave the destination
// untouched.
TEST_F(NoTexture, RetroKnownPixels) {
  // Defaults without grain and vignette: cast, saturation 0.95, contrast 1.28.
  auto out = runRoutine(effects::applyRetroFilm, solidImage(4, 4, 0xFFC86432), {30, 35, 60, 0, 0});
  // With flat input and nothing that depends on position, any pixel would serve here.
  EXPECT_EQ(out->row(2)[2], 0xFFFF5F1Du);
  // Warmth 40 leaves only the fixed cast, contrast 1 at 25: grey turns slightly red, blue drops.
  out = runRoutine(effects::applyRetroFilm, solidImage(4, 4, 0xFF808080), {33, 40, 25, 0, 0});
  // The three equal channels of 128 come out as 155, 134 and 118.
  EXPECT_EQ(out->row(1)[1], 0xFF9B8676u);
  // A saturated red clips after the matrix.
  out = runRoutine(effects::applyRetroFilm, solidImage(4, 4, 0xFFFF0000), {30, 40, 25, 0, 0});
  EXPECT_EQ(out->row(0)[0], 0xFFF60406u);
}

TEST_F(NoTexture, RetroGrainFollowsTheHash) {
  // The same settings without grain give the base to which the expected noise is added.
  auto plain = runRoutine(effects::applyRetroFilm, solidImage(16, 8, 0xFF808080), {30, 35, 60, 0, 0});
  auto grainy = runRoutine(effects::applyRetroFilm, solidImage(16, 8, 0xFF808080), {30, 35, 60, 20, 0});
  // 20 * 0.408 is 8.16, which rounds to 8.
  const int amp = int(rtl::roundHalfEven(20 * 0.408));
  EXPECT_EQ(amp, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // Multiplying before dividing keeps small amounts alive: a hash of 100 gives 800 / 256 = 3,
      // while 100 / 256 alone would already be 0. This must follow the routine's own integer
      // steps, or the comparison is off by one.
      const int noise = effects::film::grainHash(x, y) * amp / 256;
      const int before = int(plain->row(y)[x] & 0xFF), after = int(grainy->row(y)[x] & 0xFF);
      ASSERT_EQ(after, std::clamp(before + noise, 0, 255)) << x << "," << y;
    }
}

TEST_F(NoTexture, OneWorkerOrManyGiveTheSamePicture) {
  // 257 rows do not divide evenly among four workers. With the grain on, a worker that counted
  // rows from its own start instead of the picture's top would show up as different noise.
  const auto src = translucentMix(131, 257);
  const Routine fx = effects::applyRetroFilm;
  rtl::setWorkerCount(1);
  auto alone = runRoutine(fx, src, {30, 70, 50, 60, 0});
  rtl::setWorkerCount(4);
  auto shared = runRoutine(fx, src, {30, 70, 50, 60, 0});
  // The count is shared by the whole process, so it is set back before the comparison: a failing
  // ASSERT leaves the test at once and would skip anything after it.
  rtl::setWorkerCount(0);
  for (int y = 0; y < 257; ++y)
    for (int x = 0; x < 131; ++x) ASSERT_EQ(alone->row(y)[x], shared->row(y)[x]) << x << "," << y;
}

TEST_F(NoTexture, NearlyTransparentPixelsAreLeftAsDrawn) {
  auto s = gfx::Surface::make(3, 1);
  s->row(0)[0] = 0x04040302u;
  s->row(0)[1] = 0x00000000u;
  s->row(0)[2] = 0x05050505u;
  const auto src = s->snapshot();
  const Routine fx = effects::applyRetroFilm;
  auto out = runRoutine(fx, src, {0, 100, 100, 100, 0});
  // The destination starts out as zeros, so finding the source pixel here shows that it was copied
  // over, not merely skipped, even with the grain at 100.
  EXPECT_EQ(out->row(0)[0], 0x04040302u);
  EXPECT_EQ(out->row(0)[1], 0u);
}

TEST_F(NoTexture, ColorNeverAboveAlphaOnATranslucentPicture) {
  const auto src = translucentMix(97, 61);
  const Routine fx = effects::applyRetroFilm;
  for (int p : {0, 50, 100}) {
    // The second value runs against the first and third: 0, 100, 0, then 50 for all three, then
    // 100, 0, 100.
    auto out = runRoutine(fx, src, {p, 100 - p, p, 100, 0});
    expectColorWithinAlpha(*out, *src);
  }
  // Even bright grain on translucent white must stay under alpha.
  const auto white = solidImage(32, 32, 0x80808080u);
  // Each channel already equals the alpha of 128, so there is no room upwards: grain that
  // brightens has to be cut off at 128, not at 255.
  expectColorWithinAlpha(*runRoutine(effects::applyRetroFilm, white, {100, 100, 100, 100, 0}), *white);
}

TEST_F(NoTexture, TinyPicturesDoNotBreak) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}}) {
    const auto src = translucentMix(w, h);
    const Routine fx = effects::applyRetroFilm;
    for (int p : {0, 25, 100}) {
      // All five values move together, so the vignette is on here too, even where a side is a
      // single pixel.
      auto out = runRoutine(fx, src, {p, p, p, p, p});
      ASSERT_TRUE(out);
      expectColorWithinAlpha(*out, *src);
    }
  }
}

TEST_F(NoTexture, SlidersOutsideTheirRangeAreClamped) {
  const auto src = translucentMix(20, 20);
  const Routine fx = effects::applyRetroFilm;
  // The engine holds the values to the sliders' ranges before the routine sees them.
  const engine::EffectDescriptor& d = effects::kRetroFilmEffect;
  const auto v = d.routineValues({-500, 1000000, 2147483647, -2147483647, 900});
  auto wild = runRoutine(fx, src, {v[0], v[1], v[2], v[3], v[4]});
  // What the wild values should become: -500 and -2147483647 end at 0, while 1000000, 2147483647
  // and 900 end at 100.
  auto sane = runRoutine(fx, src, {0, 100, 100, 0, 100});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(wild->row(y)[x], sane->row(y)[x]);
}

TEST_F(NoTexture, CancelledFinalRunAndStalePreviewStopQuietly) {
  // The source is opaque, so any pixel the routine wrote would differ from the zeros checked
  // below.
  const auto src = solidImage(64, 300, 0xFFC86432);
  std::atomic<bool> cancel{true};
  EffectContext cancelled;
  cancelled.job.cancel = &cancel;
  std::atomic<uint64_t> newest{5};
  EffectContext stale;
  stale.job.preview = true;
  stale.job.generation = 4;
  stale.job.currentGeneration = &newest;
  const Routine fx = effects::applyRetroFilm;
  for (const EffectContext* ctx : {&cancelled, &stale}) {
    // Declared outside the macro, which runs its statement in a block of its own; a variable
    // declared in there would be gone before the pixels are read.
    std::unique_ptr<gfx::Surface> out;
    ASSERT_NO_THROW(out = runRoutine(fx, src, {0, 70, 50, 50, 0}, ctx == &stale, ctx));
    // Over before it started: the destination is as it came.
    for (int y = 0; y < 300; y += 37) ASSERT_EQ(out->row(y)[10], 0u);
  }
}

}  // namespace
