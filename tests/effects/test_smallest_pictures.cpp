// Pictures below an effect's smallest side are nothing to do, never a bare page that passes for a
// painting; at that side the effect paints.
#include <gtest/gtest.h>

#include "../engine/fake_window.h"
#include "effect_runs.h"
#include "effects/effect_table.h"
#include "engine/effect_engine.h"
#include "rtl/main_thread.h"

namespace {

TEST(SmallestPictures, BelowTheSmallestSideNothingIsDoneAtItThePictureIsPainted) {
  effect_runs::startEffectTests();
  struct Case {
    int effect, w, h;
    bool paints;
  };
  // Stochastic painting lays a stroke for every 400 pixels; watercolor splashes left white pages up
  // to 24 x 24.
  const Case cases[] = {{307, 1, 1, false},  {307, 16, 16, false}, {307, 1, 300, false}, {307, 19, 19, false},
                        {307, 20, 20, true}, {303, 10, 10, false}, {303, 24, 24, false}, {303, 25, 25, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " on " << c.w << "x" << c.h);
    const gfx::ImageRef photo = effect_runs::smallPhoto(c.w, c.h);
    ASSERT_TRUE(photo);
    testing_support::FakeWindow window;
    window.document.source = window.document.result = photo;
    auto dest = gfx::Surface::make(c.w, c.h);
    const engine::EffectDescriptor& d = effects::effectNumbered(c.effect);
    const bool ran = engine::EffectEngine::instance().runNow(&window.session, photo, *dest, d, d.defaults(), false);
    rtl::pumpMainThreadCalls();
    EXPECT_EQ(ran, c.paints);
    if (!ran) continue;
    bool plain = true;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) plain = plain && dest->row(y)[x] == dest->row(0)[0];
    EXPECT_FALSE(plain) << "a bare page";
  }
  effect_runs::endEffectTests();
}

}  // namespace
