/*
 * Works out where the main window goes and how large it is: at start-up, during an edge drag,
 * around the custom maximise and after a change of display. It also sizes the progress pill. The
 * functions are pure: they take numbers, keep nothing between calls and return a result for the
 * caller to apply. That is why checkMonitor() is handed the last display index and says through
 * `remember` when a new one is to be stored.
 */
#include "app/chrome/window_rules.h"

#include <algorithm>
#include <cmath>

#include "rtl/numbers.h"

namespace app {

WindowGeometry startupWindowGeometry(double screenWidth, double screenHeight, double workLeft, double workTop,
                                     double workWidth, double workHeight) {
  WindowGeometry g{};
  g.width = int(rtl::roundHalfEven(screenWidth * 0.98));
  g.height = int(rtl::roundHalfEven(screenHeight * 0.98));
  // C++ integer division truncates toward zero, as the rule wants for negative offsets.
  g.left = int(rtl::roundHalfEven(workLeft) + rtl::roundHalfEven(workWidth - g.width) / 2);
  g.top = int(rtl::roundHalfEven(workTop) + rtl::roundHalfEven(workHeight - g.height) / 2);
  return g;
}

ProgressPill progressPillFor(double parentWidth, double value) {
  ProgressPill pill;
  if (value < 0 || value > 100) return pill;
  pill.visible = true;
  pill.width = std::max(0.0, (parentWidth - 140) * value / 100);
  // With a parent 540 wide, value 10 gives 400 * 10 / 100 = 40 and no label; value 12.5 gives
  // exactly 50 and the label "12%", as the int cast drops the fraction.
  pill.labelVisible = pill.width >= 50;
  if (pill.labelVisible) pill.labelText = std::to_string(int(value)) + "%";
  return pill;
}

namespace {

int roundToInt(double v) { return int(rtl::roundHalfEven(v)); }

}  // namespace

WindowGeometry edgeResized(WindowEdge edge, const EdgeBounds& start, double dx, double dy) {
  EdgeBounds b = start;
  switch (edge) {
    case WindowEdge::Top:
      b.top += dy;
      // The limit is measured from the side that stays put: with bottom at 900, dragging top to
      // 200 leaves 700, so top goes back to 900 - 768 = 132.
      if (b.bottom - b.top < kMinWindowHeight) b.top = b.bottom - kMinWindowHeight;
      break;
    case WindowEdge::Bottom:
      b.bottom += dy;
      if (b.bottom - b.top < kMinWindowHeight) b.bottom = b.top + kMinWindowHeight;
      break;
    case WindowEdge::Left:
      b.left += dx;
      if (b.right - b.left < kMinWindowWidth) b.left = b.right - kMinWindowWidth;
      break;
    case WindowEdge::Right:
      b.right += dx;
      if (b.right - b.left < kMinWindowWidth) b.right = b.left + kMinWindowWidth;
      break;
  }
  return {roundToInt(b.left), roundToInt(b.top), roundToInt(b.right - b.left), roundToInt(b.bottom - b.top)};
}

WindowGeometry maximizedGeometry(const AreaF& a, bool taskbarAutoHides) {
  return {roundToInt(a.left), roundToInt(a.top), roundToInt(a.width),
          roundToInt(taskbarAutoHides ? a.height - 1 : a.height)};
}

WindowGeometry restoredGeometry(const AreaF& r, const AreaF& a) {
  if (r.width > 100 && r.height > 100)
    return {roundToInt(r.left), roundToInt(r.top), roundToInt(r.width), roundToInt(r.height)};
  return {roundToInt(a.left + 50), roundToInt(a.top + 50), roundToInt(a.width - 100), roundToInt(a.height - 100)};
}

MonitorCheck checkMonitor(int lastIndex, int index, bool customMaximized, const WindowGeometry& window, const AreaF& a,
                          bool taskbarAutoHides) {
  MonitorCheck c;
  if (lastIndex == -1) {
    c.remember = true;
    return c;
  }
  c.displayChanged = index != lastIndex;
  if (customMaximized) {
    // On a display smaller than the smallest window, that window is as full as it gets; refitting it
    // would pull it back to the corner on every tick while it is dragged.
    const int w = std::max(roundToInt(a.width), kMinWindowWidth);
    const int h = std::max(roundToInt(a.height) - (taskbarAutoHides ? 1 : 0), kMinWindowHeight);
    // Only the size is compared, against the same rounded numbers that get set, so once the window
    // is fitted the following ticks ask for nothing.
    if (c.displayChanged || window.width != w || window.height != h) {
      c.setBounds = true;
      c.bounds = {roundToInt(a.left), roundToInt(a.top), w, h};
      c.remember = true;
    }
    return c;
  }
  if (!c.displayChanged) return c;
  c.remember = true;
  if (window.width > a.width || window.height > a.height) {
    // Both sides are replaced even when only one was too long: a 2000 x 900 window on a 1920 x
    // 1040 area at (0, 0) becomes 1882 x 1019 at (19, 10), the top being 10.5 rounded to even.
    const int w = roundToInt(a.width * 0.98), h = roundToInt(a.height * 0.98);
    c.setBounds = true;
    c.bounds = {roundToInt(a.left + (a.width - w) / 2), roundToInt(a.top + (a.height - h) / 2), w, h};
  }
  return c;
}

bool displayScaleChanged(double last, double now) { return std::abs(now - last) > 0.01; }

}  // namespace app
