/*
 * Computes the start-up window's rectangle and the progress pill from plain numbers, keeping no
 * state.
 */
#include "app/core/window_rules.h"

#include <algorithm>

#include "rtl/numbers.h"

namespace app {

WindowGeometry startupWindowGeometry(double screenWidth, double screenHeight, double workLeft, double workTop,
                                     double workWidth, double workHeight) {
  WindowGeometry g{};
  g.width = int(rtl::roundHalfEven(screenWidth * 0.98));
  g.height = int(rtl::roundHalfEven(screenHeight * 0.98));
  // C++ integer division truncates toward zero, as the rule wants for negative offsets.
  g.left = int(rtl::roundHalfEven(workLeft) + rtl::roundHalfEven(workWidth - g.width) / 2);
  // An odd overhang loses its half: -17 gives -8, not -9.
  g.top = int(rtl::roundHalfEven(workTop) + rtl::roundHalfEven(workHeight - g.height) / 2);
  return g;
}

ProgressPill progressPillFor(double parentWidth, int value) {
  ProgressPill pill;
  if (value < 0 || value > 100) return pill;
  pill.visible = true;
  // The floor of 0 covers parents narrower than 140. At 640 wide, value 10 gives 500 * 10 / 100 =
  // 50, just enough for the label; value 9 gives 45 and none.
  pill.width = std::max(0.0, (parentWidth - 140) * value / 100);
  pill.labelVisible = pill.width >= 50;
  if (pill.labelVisible) pill.labelText = std::to_string(value) + "%";
  return pill;
}

}  // namespace app
