// Geometry rules of the main window that need no widgets.
#pragma once
#include <string>

namespace app {

// Pages of the maker's web site (its address is kWebSite, with the update check).
inline constexpr const char* kHelpPage = "/pictaverne-help/";
inline constexpr const char* kAboutPage = "/about-pictaverne/";
inline constexpr const char* kDonationPage = "/donate/";

struct WindowGeometry {
  int left, top, width, height;
  bool operator==(const WindowGeometry&) const = default;
};

// The start-up window: 98 % of the screen in each direction (rounded half to even), centred in the work
// area: left = Round(workLeft) + Round(workWidth - width) div 2, top likewise, div truncating toward zero.
// A work area smaller than the window gives a negative offset (1920 x 1080 screen, 1920 x 1040 work area
// at (0, 0) -> 1882 x 1058 at (19, -9)).
WindowGeometry startupWindowGeometry(double screenWidth, double screenHeight, double workLeft, double workTop,
                                     double workWidth, double workHeight);

// The title-bar progress pill for one value of Session::updateProgress.
struct ProgressPill {
  bool visible = false;       // false for values outside 0..100 (the run has finished)
  double width = 0;           // (parentWidth - 140) * value / 100, at least 0
  bool labelVisible = false;  // the percentage shows once the pill is 50 units wide
  std::string labelText;      // e.g. "10%" when labelVisible: whole percents, a fraction only grows the pill
};
ProgressPill progressPillFor(double parentWidth, double value);

// --- The borderless window's own frame ---

// The smallest window: edge resizing stops here.
inline constexpr int kMinWindowWidth = 1080;
inline constexpr int kMinWindowHeight = 768;

// A rectangle as the window system gives it (fractional on scaled desktops).
struct AreaF {
  double left = 0, top = 0, width = 0, height = 0;
};

enum class WindowEdge { Top, Bottom, Left, Right };

// The window while one edge strip is dragged: `start` is (left, top, right, bottom) at the press, dx and dy
// the mouse's travel since. The dragged edge follows the mouse until the window is at its smallest, then
// stops; the opposite edge never moves. Each side rounded half to even.
struct EdgeBounds {
  double left, top, right, bottom;
};
WindowGeometry edgeResized(WindowEdge edge, const EdgeBounds& start, double dx, double dy);

// The custom maximise fills the work area; one pixel short in height when the taskbar hides itself, so
// that touching the screen edge still brings the taskbar up.
WindowGeometry maximizedGeometry(const AreaF& workArea, bool taskbarAutoHides);

// Leaving the custom maximise: the bounds from before it when wider and higher than 100, else the work
// area inset by 50 on every side.
WindowGeometry restoredGeometry(const AreaF& restoreBounds, const AreaF& workArea);

// What the half-second monitor watch does for one tick.
struct MonitorCheck {
  bool setBounds = false;   // move and size the window to `bounds`
  WindowGeometry bounds{};  //
  bool remember = false;    // note the display's index as the last seen
  bool displayChanged = false;
};
// `lastIndex` is -1 before the first tick, which only notes the display. A custom-maximised window is
// fitted to the work area again when it is on another display or no longer fills it (on a work area
// smaller than the smallest window, the smallest window fills it, wherever it was dragged); a normal window
// that lands on another display and is wider or higher than its work area shrinks to 98 % of it,
// centred; one that fits keeps its size and place.
MonitorCheck checkMonitor(int lastIndex, int index, bool customMaximized, const WindowGeometry& window,
                          const AreaF& workArea, bool taskbarAutoHides);

// The display scale counts as changed when it moved by more than 0.01.
bool displayScaleChanged(double last, double now);

}  // namespace app
