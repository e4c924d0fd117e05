// The backdrop a tool panel floats over: the window as it looked when the panel opened, frosted and
// darkened, with the window's rounded corners left transparent.
#pragma once
#include "gfx/image.h"

namespace app {

inline constexpr float kBackdropBlurSigma = 10;
inline constexpr float kBackdropCornerRadius = 15;        // at scale 1
inline constexpr gfx::Color kBackdropShade = 0x64000000;  // black at alpha 100, over the blur

// `snapshot` is the window painted at `scale` device pixels per point. Returns the blurred, clipped
// and shaded picture at the snapshot's size, or the snapshot itself when no surface could be made.
gfx::ImageRef makePanelBackdrop(const gfx::ImageRef& snapshot, float scale);

}  // namespace app
