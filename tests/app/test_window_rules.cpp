// Start-up window geometry and the progress pill.
#include <gtest/gtest.h>

#include "app/core/window_rules.h"

using namespace app;

namespace {

TEST(WindowRules, StartupGeometry) {
  struct Case {
    double screenW, screenH, waLeft, waTop, waW, waH;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {1920, 1080, 0, 0, 1920, 1040, {19, -9, 1882, 1058}},       // taskbar makes the work area shorter
      {2560, 1440, 0, 0, 2560, 1400, {25, -5, 2509, 1411}},       // -11 div 2 truncates to -5, not -6
      {1280, 1024, 1920, 0, 1280, 984, {1933, -10, 1254, 1004}},  // second monitor to the right
      {1920, 1080, 0, 40, 1920, 1040, {19, 31, 1882, 1058}},      // taskbar at the top
      {1225, 1375, 0, 0, 1225, 1375, {12, 13, 1200, 1348}},       // x.5 sizes round half to even
      {1536, 864, 0.5, 1.5, 1536, 824, {15, -9, 1505, 847}},      // scaled desktops: fractional origin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH << " wa " << c.waW << "x" << c.waH);
    EXPECT_EQ(startupWindowGeometry(c.screenW, c.screenH, c.waLeft, c.waTop, c.waW, c.waH), c.expected);
  }
}

TEST(WindowRules, ProgressPill) {
  struct Case {
    double parentWidth;
    int value;
    bool visible;
    double width;
    const char* label;  // empty: no label
  };
  const Case cases[] = {
      {1000, 5, true, 43, ""},        {1000, 10, true, 86, "10%"}, {1000, 0, true, 0, ""},
      {1000, 100, true, 860, "100%"}, {640, 10, true, 50, "10%"},  {640, 9, true, 45, ""},
      {100, 50, true, 0, ""},         {1000, 101, false, 0, ""},   {1000, -1, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parentWidth << " / " << c.value);
    const ProgressPill pill = progressPillFor(c.parentWidth, c.value);
    EXPECT_EQ(pill.visible, c.visible);
    EXPECT_DOUBLE_EQ(pill.width, c.width);
    EXPECT_EQ(pill.labelVisible, *c.label != 0);
    EXPECT_EQ(pill.labelText, c.label);
  }
}

}  // namespace
