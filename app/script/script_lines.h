// The script editor's ready-made lines: the command lines its insert buttons build from the window's
// current settings, where an inserted line goes, the example script, and the text of the parse-error
// box. No widgets; numbers are written with the decimal separator the parser reads them back with.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/effect_descriptor.h"
#include "gfx/types.h"

namespace app {

// "#AARRGGBB" with upper-case hexadecimal digits.
std::string scriptColorText(gfx::Color color);

// A number with at most `maxDecimals` digits after the separator, trailing zeros dropped ("1.5",
// "2", "0.25"): the "0.##" and "0.#" patterns of the lines below.
std::string scriptNumberText(double value, int maxDecimals, char decimalSeparator);

std::string buildEffectLine(int effect, const std::array<int, 5>& params);
// "normal" is the plain blend and adds no mode; an empty mode neither.
std::string buildBlendLine(std::string_view slot, int opacity, std::string_view mode);
std::string buildTextureLine(int number, int strength, float scale, char decimalSeparator);
std::string buildFrameLine(int number, int margin, std::string_view color);
std::string buildBrushFrameLine(int width, std::string_view color, int brush);
std::string buildTextLine(std::string_view x, std::string_view y, std::string_view text);
std::string buildFontLine(std::string_view family, double size, std::string_view style, std::string_view color,
                          char decimalSeparator);

// What the insert buttons take from the main window, copied when the editor is shown and again
// before a button builds its line.
struct ScriptEditorSettings {
  const engine::EffectDescriptor* effect = nullptr;  // the selected effect; null: none
  std::array<int, 5> params{50, 50, 50, 50, 50};
  int textureNumber = 1;
  int textureStrength = 50;  // negative: no texture settings kept
  float textureScale = 1;
  int frameNumber = 0;
  int frameMargin = 20;  // negative: no frame settings kept
  gfx::Color frameColor = 0xFFFFFFFF;
  std::string lutFilePath;  // the colour table's file, empty for none
  gfx::Color contourColor = 0xFF000000;
};

// The lines each insert button adds, in order (the colour-table effect adds its LUT_FILE line first).
std::vector<std::string> effectButtonLines(const ScriptEditorSettings& s);
std::string textureButtonLine(const ScriptEditorSettings& s, char decimalSeparator);
std::string frameButtonLine(const ScriptEditorSettings& s);
std::string brushFrameButtonLine(const ScriptEditorSettings& s);
std::string contourOnLine(gfx::Color color);

// Where a line inserted with the caret on `caretLine` goes among `lineCount` lines: after the caret's
// line while that is one of them, otherwise at the end.
int insertIndex(int lineCount, int caretLine);

// The example script a new editor starts with (21 lines) and the one a full reset puts back (20).
std::vector<std::string> exampleScript();
std::vector<std::string> resetScript();

// The message box text for parse errors: the first five messages, then how many more there are.
std::string parseErrorBoxText(const std::vector<std::string>& errors);

}  // namespace app
