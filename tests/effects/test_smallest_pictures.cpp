// Pictures below an effect's smallest side or pixel count are nothing to do, never a bare page that
// passes for a painting; at that size the effect paints.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"
#include "rtl/random.h"
#include "rtl/threads.h"

namespace {

// Runs the effect on a w x h photo: nothing when it found nothing to do, else whether it left a bare page.
std::optional<bool> barePageOf(int effect, int w, int h, engine::EffectEngine::Values values, uint32_t seed) {
  const gfx::ImageRef photo = effect_runs::smallPhoto(w, h);
  if (!photo) ADD_FAILURE() << "no photo";
  testing_support::FakeWindow window;
  window.document.source = window.document.result = photo;
  auto dest = gfx::Surface::make(w, h);
  rtl::globalRandom().setSeed(seed);
  const engine::EffectDescriptor& d = effects::effectNumbered(effect);
  const bool ran = engine::EffectEngine::instance().runNow(&window.session, photo, *dest, d, values, false);
  rtl::pumpMainThreadCalls();
  if (!ran) return std::nullopt;
  bool plain = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) plain = plain && dest->row(y)[x] == dest->row(0)[0];
  return plain;
}

TEST(SmallestPictures, BelowTheSmallestSizeNothingIsDoneAtItThePictureIsPainted) {
  effect_runs::startEffectTests();
  struct Case {
    int effect, w, h;
    bool paints;
  };
  // Stochastic painting lays a stroke for every 400 pixels, whatever the sides; watercolor splashes
  // paint from 10 x 10.
  const Case cases[] = {{307, 1, 1, false},   {307, 16, 16, false}, {307, 1, 300, false}, {307, 19, 19, false},
                        {307, 399, 1, false}, {307, 20, 20, true},  {307, 400, 19, true}, {307, 19, 400, true},
                        {307, 40, 12, true},  {307, 100, 12, true}, {307, 400, 1, true},  {303, 9, 9, false},
                        {303, 9, 40, false},  {303, 10, 10, true},  {303, 24, 24, true},  {303, 25, 25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " on " << c.w << "x" << c.h);
    const std::optional<bool> bare = barePageOf(c.effect, c.w, c.h, effects::effectNumbered(c.effect).defaults(), 1);
    EXPECT_EQ(bare.has_value(), c.paints);
    EXPECT_FALSE(bare.value_or(false)) << "a bare page";
  }
  effect_runs::endEffectTests();
}

// At their default sliders watercolor splashes paint every small picture, never leaving a bare page.
TEST(SmallestPictures, WatercolorSplashesPaintSmallPicturesAtEverySeed) {
  effect_runs::startEffectTests();
  const engine::EffectEngine::Values defaults = effects::effectNumbered(303).defaults();
  const std::pair<int, int> sizes[] = {{10, 10}, {12, 12}, {16, 16}, {20, 20}, {24, 24}, {10, 24}, {24, 10}};
  for (const auto& [w, h] : sizes)
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", seed " << seed);
      const std::optional<bool> bare = barePageOf(303, w, h, defaults, seed);
      ASSERT_TRUE(bare.has_value()) << "nothing done";
      EXPECT_FALSE(*bare) << "a bare page";
    }
  effect_runs::endEffectTests();
}

// A final run on a picture too small for the effect keeps the picture and its history and says what the
// effect needs: so many pixels a side, or so many pixels in all.
TEST(SmallestPictures, AFinalRunOnTooSmallAPictureSaysWhatTheEffectNeeds) {
  effect_runs::startEffectTests();
  struct Case {
    int effect, w, h;
    std::string said;
  };
  const Case cases[] = {{307, 19, 19, engine::tooFewPixelsMessage("Effect307", 400)},
                        {307, 399, 1, engine::tooFewPixelsMessage("Effect307", 400)},
                        {303, 9, 40, engine::tooSmallMessage("Effect303", 10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " on " << c.w << "x" << c.h);
    const gfx::ImageRef photo = effect_runs::smallPhoto(c.w, c.h);
    ASSERT_TRUE(photo);
    testing_support::FakeWindow window;
    window.document.source = window.document.result = photo;
    window.document.history.save(window.document.result, window.document.source);
    const int state = window.document.history.cursorPosition();
    const engine::EffectDescriptor& d = effects::effectNumbered(c.effect);
    engine::EffectEngine::instance().start(window.session, d, d.defaults());
    ASSERT_TRUE(rtl::pumpMainThreadCallsFor(std::chrono::seconds(120), [&] { return !window.run.busy(); }));
    ASSERT_TRUE(rtl::waitForThreads(std::chrono::seconds(20), true));
    rtl::pumpMainThreadCalls();
    EXPECT_EQ(window.document.result, photo);
    EXPECT_EQ(window.document.history.cursorPosition(), state);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages.front(), c.said);
  }
  effect_runs::endEffectTests();
}

// With the largest brushes on a small picture no stamp may pass its threshold, and the first grid, the
// one that covers the page, may start past the picture's edge: that was a white page up to about 40 x 40.
TEST(SmallestPictures, BrushesFarLargerThanThePictureNeverLeaveABarePage) {
  effect_runs::startEffectTests();
  engine::EffectEngine::Values largest = effects::effectNumbered(303).defaults();
  largest[0] = largest[1] = 100;
  for (const auto& [side, paints] : {std::pair{30, false}, std::pair{46, true}})
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << side << " x " << side << ", seed " << seed);
      const std::optional<bool> bare = barePageOf(303, side, side, largest, seed);
      EXPECT_EQ(bare.has_value(), paints);
      EXPECT_FALSE(bare.value_or(false)) << "a bare page";
    }
  effect_runs::endEffectTests();
}

// Over the picture as it is (the background kept) a run that finds no stamp worth laying leaves that
// picture, which is no bare page: it paints it unchanged rather than calling the picture too small.
TEST(SmallestPictures, OverTheKeptPictureARunWithoutStampsLeavesThatPicture) {
  effect_runs::startEffectTests();
  engine::EffectEngine::Values largest = effects::effectNumbered(303).defaults();
  largest[0] = largest[1] = 100;
  struct Case {
    int w, h;
    engine::EffectEngine::Values values;
  };
  const Case cases[] = {{12, 12, effects::effectNumbered(303).defaults()},
                        {120, 80, effects::effectNumbered(303).defaults()},
                        {30, 30, largest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const gfx::ImageRef photo = effect_runs::smallPhoto(c.w, c.h);
    ASSERT_TRUE(photo);
    testing_support::FakeWindow window;
    window.document.source = window.document.result = photo;
    window.options.eraseBackground = false;
    auto dest = gfx::Surface::make(c.w, c.h);
    rtl::globalRandom().setSeed(1);
    ASSERT_TRUE(engine::EffectEngine::instance().runNow(&window.session, photo, *dest, effects::effectNumbered(303),
                                                        c.values, false));
    rtl::pumpMainThreadCalls();
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(dest->row(y)[x], photo->row(y)[x]) << x << "," << y;
  }
  effect_runs::endEffectTests();
}

}  // namespace
