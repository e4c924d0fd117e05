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
inline constexpr gfx::Color kDefaultColour = 0xBFFFFFFF;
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

}  // namespace app::text
