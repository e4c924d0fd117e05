/*
 * Turns plain values and the editor's copied settings into script command lines, as strings ready
 * to insert. The button functions choose between a bare or sample command and a full one, and
 * leave the spelling of the full one to the build functions, which share two formatters for
 * colours and fractional numbers. Nothing here keeps state or checks that a finished line parses.
 * The example script is fixed text, and the reset script is cut from it by position.
 */
#include "app/script/script_lines.h"

#include <cstdio>

#include "app/language/translation.h"
#include "rtl/numbers.h"

namespace app {

// Padding to eight digits keeps a zero alpha in the text: 0x00FF0000 gives "#00FF0000", where six
// digits would read as an opaque colour.
std::string scriptColorText(gfx::Color color) {
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", unsigned(color));
  return text;
}

// Zeros are trimmed only when there is a point, so 100 keeps its own. The point ends the trimming
// and goes too when no digit is left behind it; otherwise it becomes the separator. With a comma,
// "1.50" ends as "1,5" and "2.00" as "2".
std::string scriptNumberText(double value, int maxDecimals, char decimalSeparator) {
  std::string text = rtl::formatDouble(value, maxDecimals);
  if (const size_t point = text.find('.'); point != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    else text[point] = decimalSeparator;
  }
  return text;
}

std::string buildEffectLine(int effect, const std::array<int, 5>& params) {
  std::string line = "EFFECT " + std::to_string(effect);
  for (int p : params) line += " " + std::to_string(p);
  return line;
}

std::string buildBlendLine(std::string_view slot, int opacity, std::string_view mode) {
  std::string line = "BLEND " + std::string(slot) + " " + std::to_string(opacity);
  if (!mode.empty() && mode != "normal") line += " " + std::string(mode);
  return line;
}

// Strength and scale are written together or not at all, so one negative value drops both, and the
// texture number with them.
std::string buildTextureLine(int number, int strength, float scale, char decimalSeparator) {
  if (strength < 0 || scale < 0) return "TEXTURE";
  return "TEXTURE #" + std::to_string(number) + " " + std::to_string(strength) + " " +
         scriptNumberText(scale, 2, decimalSeparator);
}

// A colour is written only behind a margin, so without a margin it is dropped. Number -1 with
// margin 30 and white gives "FRAME 30 #FFFFFFFF".
std::string buildFrameLine(int number, int margin, std::string_view color) {
  std::string line = "FRAME";
  if (number >= 0) line += " #" + std::to_string(number);
  if (margin >= 0) {
    line += " " + std::to_string(margin);
    if (!color.empty()) line += " " + std::string(color);
  }
  return line;
}

// Size 40 is what the command uses when brush= is left out, so it is not written.
std::string buildBrushFrameLine(int width, std::string_view color, int brush) {
  std::string line = "FRAME brushstrokes " + std::to_string(width);
  if (!color.empty()) line += " " + std::string(color);
  if (brush != 40) line += " brush=" + std::to_string(brush);
  return line;
}

std::string buildTextLine(std::string_view x, std::string_view y, std::string_view text) {
  return "TEXT " + std::string(x) + " " + std::string(y) + " \"" + std::string(text) + "\"";
}

// Spaces separate arguments, so a family such as Times New Roman needs the quotes to stay one
// argument.
std::string buildFontLine(std::string_view family, double size, std::string_view style, std::string_view color,
                          char decimalSeparator) {
  std::string line = "FONT ";
  if (family.find(' ') == std::string_view::npos) line += family;
  else line += "\"" + std::string(family) + "\"";
  line += " " + scriptNumberText(size, 1, decimalSeparator);
  if (!style.empty()) line += " " + std::string(style);
  if (!color.empty()) line += " " + std::string(color);
  return line;
}

std::vector<std::string> effectButtonLines(const ScriptEditorSettings& s) {
  if (!s.effect) return {"EFFECT 100 50 50 50 50 50"};
  std::vector<std::string> lines;
  // An effect that grades with a colour table needs the table first.
  if (s.effect->options.colorTable) {
    // Without a chosen file a placeholder path goes in for the user to replace; a path with spaces
    // is quoted to stay one argument.
    if (s.lutFilePath.empty()) lines.emplace_back("LUT_FILE C:\\path\\to\\your.cube");
    else if (s.lutFilePath.find(' ') == std::string::npos) lines.push_back("LUT_FILE " + s.lutFilePath);
    else lines.push_back("LUT_FILE \"" + s.lutFilePath + "\"");
  }
  lines.push_back(buildEffectLine(s.effect->number, s.params));
  return lines;
}

std::string textureButtonLine(const ScriptEditorSettings& s, char decimalSeparator) {
  if (s.textureStrength < 0) return "TEXTURE";
  return buildTextureLine(s.textureNumber, s.textureStrength, s.textureScale, decimalSeparator);
}

// A negative margin stands for the whole group of frame settings: number and colour are left out
// with it.
std::string frameButtonLine(const ScriptEditorSettings& s) {
  if (s.frameMargin < 0) return "FRAME";
  return buildFrameLine(s.frameNumber, s.frameMargin, scriptColorText(s.frameColor));
}

std::string brushFrameButtonLine(const ScriptEditorSettings& s) {
  if (s.frameMargin < 0) return "FRAME brushstrokes 60";
  return buildBrushFrameLine(s.frameMargin, scriptColorText(s.frameColor), 40);
}

std::string contourOnLine(gfx::Color color) { return "CONTOUR ON " + scriptColorText(color); }

int insertIndex(int lineCount, int caretLine) {
  return caretLine >= 0 && caretLine < lineCount ? caretLine + 1 : lineCount;
}

std::vector<std::string> exampleScript() {
  return {"# Pictaverne Example Script",
          "# Lines starting with # are comments",
          std::string(36, '#'),
          "",
          "#Start from the source image",
          "RESET",
          "EFFECT Watercolor 30 40 40 100 20",
          "SAVE myslot",
          "RESET",
          "EFFECT Watercolor2 90 20 55 20 55",
          "BLEND myslot 50",
          "SAVE myslot",
          "RESET",
          "NOCLEAR",
          "EFFECT WatercolorSplashes 10 70 10 50 80",
          "BLEND myslot 70",
          "EFFECT Adjustments 55 52 55 15 52",
          "FONT Georgia 24 italic #AAFFFFFF",
          "TEXT 99% 99% 'Pictaverne' shadow=on",
          "FRAME brushstrokes 20 #FFFFFFFF",
          "TEXTURE #2 30 1"};
}

// The erase goes by position: index 12 is right only while the example keeps twelve lines before
// its third RESET. Adding or removing a line above it means changing this number too.
std::vector<std::string> resetScript() {
  std::vector<std::string> lines = exampleScript();
  lines.erase(lines.begin() + 12);  // the third RESET: the splashes then paint over the blend
  return lines;
}

// Seven errors give the heading, an empty line, the first five messages, another empty line and
// "... and 2 more errors".
std::string parseErrorBoxText(const std::vector<std::string>& errors) {
  constexpr size_t kShown = 5;
  std::string text = translate("Script errors:") + "\n";
  for (size_t i = 0; i < errors.size() && i < kShown; ++i) text += "\n" + errors[i];
  if (errors.size() > kShown) {
    // The count goes in by hand: a translated text is no format string to trust.
    const size_t rest = errors.size() - kShown;
    // The singular text has no %d, so the replacement below passes over it, as it does over a
    // translation that lacks the mark.
    std::string more = translate(rest == 1 ? "... and 1 more error" : "... and %d more errors");
    if (const size_t at = more.find("%d"); at != std::string::npos) more.replace(at, 2, std::to_string(rest));
    text += "\n" + more;
  }
  return text;
}

}  // namespace app
