// The script language's reference as the editor's help panel shows it: the text, the quick index that
// leads to its entries, and the colour each line is drawn in. No widgets.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The commands the quick index lists, three to a row.
inline constexpr std::array<const char*, 17> kQuickIndexNames = {
    "BLEND",    "CLEAR",   "CONTOUR", "EFFECT", "ENHANCE", "FONT", "FRAME", "LOAD",   "LUT_EMBEDDED",
    "LUT_FILE", "NOCLEAR", "RESET",   "RESIZE", "SAVE",    "SWAP", "TEXT",  "TEXTURE"};
inline constexpr int kQuickIndexPerRow = 3;
inline constexpr int kQuickIndexColumnWidth = 14;

// The blend-mode and style words the reference offers (anything else reads as normal / regular).
inline constexpr std::array<const char*, 8> kBlendModeWords = {"multiply", "screen",    "overlay",   "darken",
                                                               "lighten",  "softlight", "hardlight", "difference"};
inline constexpr std::array<const char*, 4> kFontStyleWords = {"regular", "bold", "italic", "bolditalic"};

// The reference: syntax lines at column 0 in capitals, descriptions indented by two spaces, indented
// "Example:" lines. The effect table is read from the effect descriptors and the built-in colour tables'
// names are the ones given, so neither list can fall out of step with the program.
std::vector<std::string> scriptReferenceLines(const std::vector<std::string>& lutNames);
// The same with the names of the built-in colour tables of the program's asset bundle.
std::vector<std::string> scriptReferenceLines();

// One quick-index word: where it stands in the help text and the line it leads to.
struct HelpIndexEntry {
  int line = 0;         // line of the help text holding the word
  int column = 0;       // its first character
  int length = 0;       // in characters
  int targetLine = -1;  // line of the help text to jump to; -1 when the reference has none
};

struct ScriptHelp {
  std::vector<std::string> lines;
  std::vector<HelpIndexEntry> index;  // in the order of kQuickIndexNames
};

// The help text: the reference's title and underline, the quick index, then the rest of the reference.
// A word leads to the first unindented line after the index that is the name itself or starts with the
// name and a space, so "EFFECT" finds its syntax line rather than the heading "EFFECTS".
ScriptHelp buildScriptHelp(const std::vector<std::string>& referenceLines);

// The quick-index entry whose word covers the character at (line, column); null when none does.
const HelpIndexEntry* indexEntryAt(const ScriptHelp& help, int line, int column);

// How one help line is drawn; `next` is the line below it (empty at the end).
struct HelpLineStyle {
  uint32_t color = 0xFFFFFFFF;  // 0xAARRGGBB
  bool bold = false;
};
namespace help_color {
inline constexpr uint32_t kHeading = 0xFFFF7F50;
inline constexpr uint32_t kComment = 0xFF98FB98;
inline constexpr uint32_t kExample = 0xFFBBBBBB;
inline constexpr uint32_t kSyntax = 0xFF44BBFF;
inline constexpr uint32_t kPlain = 0xFFFFFFFF;
}  // namespace help_color
HelpLineStyle helpLineStyle(std::string_view line, std::string_view next);

}  // namespace app
