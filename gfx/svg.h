// SVG documents (icons, built-in artwork) drawn at a given size through librsvg.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "image.h"

namespace gfx {

// Renders the whole document scaled to w x h; with `tint` every drawn pixel takes that colour, keeping coverage.
// nullptr when the data is not a valid SVG.
ImageRef renderSvg(std::span<const uint8_t> svg, int w, int h, std::optional<Color> tint = {});
ImageRef renderSvg(std::string_view svgText, int w, int h, std::optional<Color> tint = {});

}  // namespace gfx
