// Geometry rules of the main window that need no widgets.
#pragma once
#include <string>

namespace app {

// The maker's web site (set for each release) and its pages.
inline constexpr const char* kMakerSiteHost = "pictaverne.example";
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
  std::string labelText;      // e.g. "10%" when labelVisible
};
ProgressPill progressPillFor(double parentWidth, int value);

}  // namespace app
