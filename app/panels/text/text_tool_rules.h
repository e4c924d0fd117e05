// The text tool's rules that need no widgets: the font family names the list shows, the size range and
// where new text is placed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "gfx/types.h"

namespace app::text {

inline constexpr double kMinSize = 4;
inline constexpr double kMaxSize = 400;
inline constexpr double kDefaultSize = 24;
// White at three quarters.
inline constexpr gfx::Color kDefaultColor = 0xBFFFFFFF;
inline constexpr const char* kDefaultFamily = "Arial";

// A family name without its weight, width and slant words ("Arial Black" -> "Arial").
std::string normaliseFamilyName(std::string_view name);
// The names the family list shows: vertical-writing faces ("@...") and empty names left out, the rest
// normalised, sorted ignoring case, each once.
std::vector<std::string> familyListNames(const std::vector<std::string>& systemFamilies);
// Any typed size made usable: clamped to kMinSize..kMaxSize; a size that is no number gives the default.
double clampSize(double size);

// Where new text starts its baseline (picture pixels): centred in the visible part of the picture for a
// view of viewW x viewH with this pan and zoom, the text `advance` wide with these metrics (ascent
// negative). (100, 100) when there is no picture or no usable zoom.
gfx::Point placeText(bool havePicture, float viewW, float viewH, gfx::Point pan, float zoom, float advance,
                     float ascent, float descent);

// ---- Moving and resizing the text on the canvas ----

// Sizes a corner drag can reach; wider than the size box so that big titles can be pulled out.
inline constexpr float kMinDragSize = 8;
inline constexpr float kMaxDragSize = 500;
// How far from a corner (view pixels, whatever the zoom) the pointer takes that corner.
inline constexpr float kHandleReach = 12;
// The box drawn around the text reaches this far (view pixels) beyond the text.
inline constexpr float kBoxMargin = 5;

enum class Grab { None, TopLeft, TopRight, BottomLeft, BottomRight, Move };

// A line of text measured in its font: advance width, ascent (negative, upwards) and descent.
struct LineMetrics {
  float advance = 0, ascent = 0, descent = 0;
};

// What a press at `p` takes of the text box `box` (view coordinates, margin included): a corner within
// kHandleReach (top-left, top-right, bottom-left, bottom-right, first match wins), else the box itself.
Grab grabAt(const gfx::Rect& box, gfx::Point p);
// The corner opposite `handle`, in picture pixels, for text whose baseline starts at `baseline`.
gfx::Point resizeAnchor(Grab handle, gfx::Point baseline, const LineMetrics& m);
// The font size after dragging `handle` by `delta` view pixels at `zoom`: outward grows it, 0.3 picture
// pixels per view pixel, clamped to kMinDragSize..kMaxDragSize.
float draggedSize(float startSize, Grab handle, gfx::Point delta, float zoom);
// Where the baseline starts so that the text, measured `m` at its new size, keeps `anchor` in place.
gfx::Point baselineKeeping(Grab handle, gfx::Point anchor, const LineMetrics& m);

}  // namespace app::text
