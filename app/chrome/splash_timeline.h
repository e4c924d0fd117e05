// The splash window's animation as a function of time, and where the about box goes: no widgets.
#pragma once

namespace app {

inline constexpr int kSplashHandOverMs = 5500;

// The look of the splash at one moment: every animated value of its content.
struct SplashFrame {
  double backSwirl = 1;         // back swirl's opacity, 0.4 -> 1
  double backShadow = 0.8;      // its drop shadow's opacity, 0 -> 0.8
  double glowSoftness = 0;      // softness of the top swirl's inner glow, 2 -> 0
  double textLogo = 1;          // the word mark with the edition word, 0 -> 1
  double version = 1;           // the version label, 0 -> 1
  double versionShadow = 0.85;  // the label's shadow, 0 -> 0.85
  double content = 1;           // the whole content, fading out 1 -> 0 before the hand-over
  bool operator==(const SplashFrame&) const = default;
};

// The frame `ms` milliseconds after the splash was created; negative times count as 0.
SplashFrame splashFrameAt(double ms);

// The about box: every animation at its end and the content fully opaque again.
SplashFrame aboutFrame();

// The about box centred over the main window: left = Round(mainLeft + (mainWidth - width) / 2), top likewise,
// rounded half to even.
struct AboutPlacement {
  int left, top;
  bool operator==(const AboutPlacement&) const = default;
};
AboutPlacement aboutBoxPlacement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int width, int height);

}  // namespace app
