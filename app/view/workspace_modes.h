// Geometry of the workspace's extra ways of looking at a picture: the crop frame, the before/after
// divider and the gallery's magnifying lens. No widgets, so each rule is checked on its own.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/types.h"

namespace app::modes {

// ---- Crop ----

// The picture rectangle a crop frame (paint-box coordinates) selects: Trunc((x - panX) / zoom) and
// Trunc(w / zoom), intersected with both the source's and the result's bounds. Empty (nullopt) when the
// frame misses them: then the commit changes nothing.
std::optional<gfx::IRect> cropRectangle(gfx::Rect frame, gfx::Point pan, float zoom, int sourceW, int sourceH,
                                        int resultW, int resultH);

inline constexpr float kMinCropEdge = 20;
enum class Grip { Top, Bottom, Left, Right };
// The frame after dragging one edge grip to `mouse`; unchanged when the dragged dimension would drop below
// 20 (or turn negative).
gfx::Rect dragEdgeGrip(gfx::Rect frame, Grip grip, gfx::Point mouse);
// The crop toolbar's top: 6 above the frame, or inside it when that would leave less than 16 above.
float cropToolbarTop(float frameTop, float toolbarHeight);

// ---- Before/after divider ----

struct Divider {
  bool visible = false;
  float x = 0;  // the divider (paint-box x), clamped onto the picture
  float top = 0, height = 0;
};
// Where the divider bar goes for the view; `dividerX` is the wanted position.
Divider placeDivider(float dividerX, gfx::Point pan, float zoom, int pictureW, int pictureH, float viewportH);

// ---- Magnifier ----

inline constexpr int kLensSize = 440;
// The lens's top-left on the screen: centred 10 above the thumbnail; moved left (up) of the mouse by 20
// when it would leave the screen on the right (bottom). `screen` is the screen that holds the thumbnail.
gfx::Point lensPosition(gfx::Rect thumbnailOnScreen, gfx::Point mouse, gfx::Rect screen);
// Top-left of the w x h crop around the spot (fractions of the picture), kept inside the picture.
gfx::Point lensCropOrigin(gfx::Point spot, int pictureW, int pictureH, float w, float h);
// The bulge: for each output pixel, the index of the input pixel it shows (row-major, w x h).
std::vector<uint32_t> lensDistortionMap(int w, int h);

}  // namespace app::modes
