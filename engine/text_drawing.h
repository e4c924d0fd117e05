// Text drawn into pictures: the typeface chain, synthetic bold and italic, the drop shadow and the
// placement rules that scripts and the text tool share.
#pragma once
#include <string_view>

#include "gfx/image.h"
#include "gfx/text.h"
#include "gfx/types.h"

namespace engine {

// Glyphs larger than this cannot be rasterised; text of a larger size draws nothing.
inline constexpr float kMaxTextSize = 65535;

struct FontStyle {
  int weight = 400;  // 700: bold
  int width = 5;     // normal
  bool italic = false;
  bool operator==(const FontStyle&) const = default;
};

// The font for a family and style: that family, else "Arial", else the default face; synthetic
// emboldening when bold is asked of a face that is not bold, a -0.25 skew when italic is asked of an
// upright one.
gfx::Font makeTextFont(std::string_view family, float sizePx, FontStyle style);

// A drop shadow under text: offset, blur sigma (both axes) and colour.
struct TextShadow {
  float dx = 0, dy = 0, sigma = 0;
  gfx::Color color = 0;
};
// The text tool's shadow: five pixels right and down, soft, three quarters black.
inline constexpr TextShadow kToolTextShadow{5, 5, 3, 0xBF000000};
// The shadow scripts give text of this size: offset and blur grow with it, never below 2 pixels.
TextShadow scriptTextShadow(float sizePx);

// A copy of `image` with one line of text whose baseline starts at `origin`, with its shadow under it
// when `shadow` is given. Returns `image` itself when there is nothing to draw; std::bad_alloc when no
// surface can be made.
gfx::ImageRef drawTextLine(const gfx::ImageRef& image, std::string_view text, gfx::Point origin, const gfx::Font& font,
                           gfx::Color color, const TextShadow* shadow);

// The line alone on a transparent picture just large enough for its ink and shadow, for showing it over
// another picture before it is drawn into it: drawTextLine at p matches this picture laid with its
// top-left at p - baseline. No picture for text without ink; std::bad_alloc when memory is short.
struct TextLayer {
  gfx::ImageRef image;
  gfx::Point baseline;  // the baseline origin inside `image`
};
TextLayer drawTextLayer(std::string_view text, const gfx::Font& font, gfx::Color color, const TextShadow* shadow);

// A copy of `image` with `text` drawn in `colour` (and its drop shadow when `shadow`). Without percent,
// x and y place the text's ink box's left and top edge; with percent, below 50 the left (top) edge sits
// at that percentage of the picture, at 50 the centre, above 50 the right (bottom) edge. Returns
// `image` itself when there is nothing to draw; std::bad_alloc when no surface can be made.
gfx::ImageRef drawTextOnImage(const gfx::ImageRef& image, float x, float y, bool xPercent, bool yPercent,
                              std::string_view text, std::string_view family, float sizePx, FontStyle style,
                              gfx::Color color, bool shadow);

}  // namespace engine
