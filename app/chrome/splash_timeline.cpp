#include "app/chrome/splash_timeline.h"

#include <algorithm>

#include "rtl/numbers.h"

namespace app {

namespace {

// from -> to over `duration` ms, starting `delay` ms after creation; linear, like the animations it copies.
double ramp(double ms, double delay, double duration, double from, double to) {
  const double k = std::clamp((ms - delay) / duration, 0.0, 1.0);
  return from + (to - from) * k;
}

}  // namespace

SplashFrame splashFrameAt(double ms) {
  ms = std::max(ms, 0.0);
  SplashFrame f;
  f.backSwirl = ramp(ms, 500, 2000, 0.4, 1);
  f.backShadow = ramp(ms, 500, 2000, 0, 0.8);
  f.glowSoftness = ramp(ms, 0, 2500, 2, 0);
  f.textLogo = ramp(ms, 100, 3500, 0, 1);
  f.version = ramp(ms, 1100, 2500, 0, 1);
  f.versionShadow = ramp(ms, 1100, 2500, 0, 0.85);
  // The content has vanished by the time the main window takes over.
  f.content = ramp(ms, 4000, 1500, 1, 0);
  return f;
}

SplashFrame aboutFrame() { return SplashFrame{}; }

AboutPlacement aboutBoxPlacement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int width, int height) {
  return {int(rtl::roundHalfEven(mainLeft + (mainWidth - width) / 2.0)),
          int(rtl::roundHalfEven(mainTop + (mainHeight - height) / 2.0))};
}

}  // namespace app
