// Start-up window geometry, the progress pill and the borderless frame: edge resizing, the custom
// maximise and its restore, the monitor watch and the display scale.
#include <gtest/gtest.h>

#include "app/chrome/window_rules.h"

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
    double value;
    bool visible;
    double width;
    const char* label;  // empty: no label
  };
  const Case cases[] = {
      {1000, 5, true, 43, ""},         {1000, 10, true, 86, "10%"}, {1000, 0, true, 0, ""},
      {1000, 100, true, 860, "100%"},  {640, 10, true, 50, "10%"},  {640, 9, true, 45, ""},
      {100, 50, true, 0, ""},          {1000, 101, false, 0, ""},   {1000, -1, false, 0, ""},
      {1000, 10.5, true, 90.3, "10%"},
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

TEST(WindowRules, EdgeResizeStopsTheDraggedEdgeAtTheSmallestWindow) {
  const EdgeBounds start{100, 50, 1300, 950};  // 1200 x 900
  struct Case {
    WindowEdge edge;
    double dx, dy;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {WindowEdge::Left, -40, 7, {60, 50, 1240, 900}},     // grows to the left; dy means nothing here
      {WindowEdge::Left, 100, 0, {200, 50, 1100, 900}},    // shrinks, right edge fixed
      {WindowEdge::Left, 500, 0, {220, 50, 1080, 900}},    // stops at 1080, right edge still at 1300
      {WindowEdge::Right, -500, 0, {100, 50, 1080, 900}},  // stops at 1080, left edge fixed
      {WindowEdge::Right, 30.5, 0, {100, 50, 1230, 900}},  // 1230.5 - 100 rounds half to even
      {WindowEdge::Top, 9, -100, {100, -50, 1200, 1000}},  // the top may go above the screen
      {WindowEdge::Top, 0, 400, {100, 182, 1200, 768}},    // stops at 768, bottom at 950
      {WindowEdge::Bottom, 0, -400, {100, 50, 1200, 768}}, {WindowEdge::Bottom, 0, 20, {100, 50, 1200, 920}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.edge) << " " << c.dx << "," << c.dy);
    EXPECT_EQ(edgeResized(c.edge, start, c.dx, c.dy), c.expected);
  }
  // Fractional start bounds round each side on its own.
  EXPECT_EQ(edgeResized(WindowEdge::Left, {10.5, 0.5, 1200.5, 800.5}, 0, 0), (WindowGeometry{10, 0, 1190, 800}));
}

TEST(WindowRules, MaximiseFillsTheWorkAreaAndRestoreFallsBackToAnInset) {
  const AreaF work{0, 0, 1920, 1080};
  EXPECT_EQ(maximizedGeometry(work, false), (WindowGeometry{0, 0, 1920, 1080}));
  EXPECT_EQ(maximizedGeometry(work, true), (WindowGeometry{0, 0, 1920, 1079}));
  EXPECT_EQ(maximizedGeometry({1920, 24, 1280, 1000}, false), (WindowGeometry{1920, 24, 1280, 1000}));

  struct Case {
    AreaF restore;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {{200, 100, 1200, 800}, {200, 100, 1200, 800}},
      {{0, 0, 0, 0}, {50, 50, 1820, 980}},           // nothing remembered yet
      {{200, 100, 100, 800}, {50, 50, 1820, 980}},   // 100 wide is too small
      {{200, 100, 1200, 100}, {50, 50, 1820, 980}},  // and so is 100 high
      {{200, 100, 101, 101}, {200, 100, 101, 101}},
      {{10.5, 11.5, 1200.5, 800}, {10, 12, 1200, 800}},  // rounded half to even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.restore.width << "x" << c.restore.height);
    EXPECT_EQ(restoredGeometry(c.restore, work), c.expected);
  }
  EXPECT_EQ(restoredGeometry({}, {1920, 40, 1280, 984}), (WindowGeometry{1970, 90, 1180, 884}));
}

TEST(WindowRules, MonitorWatchRefitsOrShrinksOnlyWhenItShould) {
  const AreaF work{1920, 0, 1280, 984};
  struct Case {
    const char* what;
    int last, index;
    bool maximized;
    WindowGeometry window;
    bool autoHide;
    bool setBounds;
    WindowGeometry bounds;
    bool remember;
  };
  const Case cases[] = {
      {"first tick only notes the display", -1, 1, true, {0, 0, 10, 10}, false, false, {}, true},
      {"maximised, same display, fills it", 1, 1, true, {1920, 0, 1280, 984}, false, false, {}, false},
      {"maximised, work area grew", 1, 1, true, {1920, 0, 1280, 900}, false, true, {1920, 0, 1280, 984}, true},
      {"maximised, dragged to another display",
       0,
       1,
       true,
       {1920, 0, 1280, 984},
       false,
       true,
       {1920, 0, 1280, 984},
       true},
      {"maximised, auto-hiding taskbar", 1, 1, true, {1920, 0, 1280, 984}, true, true, {1920, 0, 1280, 983}, true},
      {"normal, too wide for the new display",
       0,
       1,
       false,
       {100, 0, 1800, 900},
       false,
       true,
       {1933, 10, 1254, 964},
       true},
      {"normal, too high for the new display",
       0,
       1,
       false,
       {100, 0, 1100, 1000},
       false,
       true,
       {1933, 10, 1254, 964},
       true},
      {"normal, fits the new display", 0, 1, false, {2000, 10, 1280, 984}, false, false, {}, true},
      {"normal, too big on the same display", 1, 1, false, {0, 0, 3000, 2000}, false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MonitorCheck m = checkMonitor(c.last, c.index, c.maximized, c.window, work, c.autoHide);
    EXPECT_EQ(m.setBounds, c.setBounds);
    if (c.setBounds) {
      EXPECT_EQ(m.bounds, c.bounds);
    }
    EXPECT_EQ(m.remember, c.remember);
    EXPECT_EQ(m.displayChanged, c.last != -1 && c.last != c.index);
  }

  // A display smaller than the smallest window: the maximised window is that window at the work area's
  // corner, and once there it may be dragged about without being pulled back.
  const AreaF small{0, 0, 800, 600};
  const MonitorCheck grown = checkMonitor(0, 0, true, {0, 0, 800, 600}, small, false);
  EXPECT_TRUE(grown.setBounds);
  EXPECT_EQ(grown.bounds, (WindowGeometry{0, 0, kMinWindowWidth, kMinWindowHeight}));
  EXPECT_FALSE(checkMonitor(0, 0, true, {40, 30, kMinWindowWidth, kMinWindowHeight}, small, false).setBounds);
  EXPECT_FALSE(checkMonitor(0, 0, true, {40, 30, kMinWindowWidth, kMinWindowHeight}, small, true).setBounds);
}

TEST(WindowRules, DisplayScaleChangesOfAHundredthOrLessDoNotCount) {
  EXPECT_FALSE(displayScaleChanged(1.0, 1.005));
  EXPECT_FALSE(displayScaleChanged(1.5, 1.495));
  EXPECT_TRUE(displayScaleChanged(1.0, 1.02));
  EXPECT_TRUE(displayScaleChanged(1.25, 1.0));
  EXPECT_TRUE(displayScaleChanged(0, 1.0));  // the first look at the display
}

}  // namespace
