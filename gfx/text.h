// Text in pictures through Pango: typefaces by family name, measuring, glyph coverage for the canvas.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coverage.h"
#include "types.h"

namespace gfx {

struct Typeface {
  std::string family;  // the family actually used
  int weight = 400;    // 400 regular, 700 bold
  bool italic = false;
  bool synthBold = false;  // weight asked >= 700 but the face is not bold
  bool synthItalic = false;
};

// The face for family + style when that family is installed; nullopt otherwise.
std::optional<Typeface> matchTypeface(std::string_view family, int weight, bool italic);
// family -> "Arial" -> the default face; never fails.
Typeface typefaceOrFallback(std::string_view family, int weight, bool italic);
Typeface defaultTypeface();

struct Font {
  Typeface face = defaultTypeface();
  float sizePx = 12;
  float skewX = 0;  // -0.25 for synthetic italic
  bool embolden = false;

  // Advance width of one line; inkBounds (relative to the baseline origin) when asked.
  float measure(std::string_view utf8, Rect* inkBounds = nullptr) const;
  // ascent is negative (up), descent positive (down).
  void metrics(float* ascent, float* descent) const;
};

// Glyph coverage of a line with its baseline origin at `origin`, under matrix `m`, limited to `clip`.
CoverageMask rasterizeText(std::string_view utf8, Point origin, const Font& font, const Matrix& m, IRect clip);

// Starts, on the calling thread, what drawing text needs once: the font configuration and the text
// library's own start-up thread. The library ends the process when it cannot start that thread, so a
// run that will draw text calls this first, while memory is still to be had.
void prepareText();

std::vector<std::string> fontFamilies();
bool registerFontFile(const std::filesystem::path& file);

}  // namespace gfx
