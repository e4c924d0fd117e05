// The splash window's animation over time and the about box's place.
#include <gtest/gtest.h>

#include "app/chrome/splash_timeline.h"

using namespace app;

namespace {

TEST(SplashTimeline, FrameAtGivenTimes) {
  struct Case {
    double ms;
    SplashFrame expected;  // back swirl, its shadow, glow softness, text logo, version, its shadow, content
  };
  const Case cases[] = {
      {-100, {0.4, 0, 2, 0, 0, 0, 1}},  // before the clock starts: the first frame
      {0, {0.4, 0, 2, 0, 0, 0, 1}},
      {500, {0.4, 0, 1.6, 400 / 3500.0, 0, 0, 1}},  // the swirl's ramps begin after 0.5 s
      {1500, {0.7, 0.4, 0.8, 0.4, 0.16, 0.136, 1}},
      {2500, {1, 0.8, 0, 2400 / 3500.0, 0.56, 0.476, 1}},  // swirl and glow done
      {3600, {1, 0.8, 0, 1, 1, 0.85, 1}},                  // everything in, nothing faded yet
      {4000, {1, 0.8, 0, 1, 1, 0.85, 1}},
      {4750, {1, 0.8, 0, 1, 1, 0.85, 0.5}},  // half way through the fade
      {5500, {1, 0.8, 0, 1, 1, 0.85, 0}},    // gone when the main window takes over
      {60000, {1, 0.8, 0, 1, 1, 0.85, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const SplashFrame f = splashFrameAt(c.ms);
    EXPECT_NEAR(f.backSwirl, c.expected.backSwirl, 1e-9);
    EXPECT_NEAR(f.backShadow, c.expected.backShadow, 1e-9);
    EXPECT_NEAR(f.glowSoftness, c.expected.glowSoftness, 1e-9);
    EXPECT_NEAR(f.textLogo, c.expected.textLogo, 1e-9);
    EXPECT_NEAR(f.version, c.expected.version, 1e-9);
    EXPECT_NEAR(f.versionShadow, c.expected.versionShadow, 1e-9);
    EXPECT_NEAR(f.content, c.expected.content, 1e-9);
  }
}

TEST(SplashTimeline, AboutShowsTheEndStateFullyOpaque) {
  // The end of every animation, but with the content back at full opacity.
  SplashFrame end = splashFrameAt(60000);
  end.content = 1;
  EXPECT_EQ(aboutFrame(), end);
}

TEST(SplashTimeline, AboutBoxCentredOverTheMainWindow) {
  struct Case {
    int left, top, width, height;
    AboutPlacement expected;
  };
  const Case cases[] = {
      {100, 50, 1400, 900, {543, 244}},      // 50 + 193.5 -> 244 (half to even)
      {100, 50, 1401, 901, {544, 244}},      // 543.5 -> 544
      {0, 0, 519, 518, {2, 2}},              // 2.5 -> 2 (half to even), not 3
      {-1920, 0, 1920, 1080, {-1217, 284}},  // a monitor left of the main one
      {300, 200, 400, 300, {243, 94}},       // a main window smaller than the box: it overhangs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    EXPECT_EQ(aboutBoxPlacement(c.left, c.top, c.width, c.height, 514, 513), c.expected);
  }
}

}  // namespace
