/*
 * Writes the script language reference as a list of text lines and prepares it for a clickable,
 * coloured view. Fixed passages alternate with tables generated from the effect table, the colour
 * table names and the shared word lists. The finished lines go into buildScriptHelp, which puts a
 * quick index behind the title and finds the line each index word jumps to; indexEntryAt then
 * resolves a text position to such a word. The layout carries meaning: commands start in the first
 * column, explanations are indented and headings are underlined, and both the jump search and
 * helpLineStyle depend on that.
 */
#include "app/script/script_reference.h"

#include <algorithm>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "effects/photo/embedded_luts.h"

namespace app {
namespace {

using Lines = std::vector<std::string>;

// The widest line the help panel shows without cutting it off.
constexpr size_t kTextWidth = 58;

// Splits the text at its line breaks and appends each piece. The loop also runs with start equal
// to the size, so an empty text gives one empty line and a closing line break gives an empty last
// line. For "a\nb" start goes 0, 2, 4 and two lines are added.
void add(Lines& lines, std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The dashes are more than decoration: helpLineStyle knows a heading by the rule beneath it. The
// empty line in front separates the sections, so the text before a heading needs no closing line
// break.
void addHeading(Lines& lines, std::string_view heading) {
  lines.emplace_back();
  lines.emplace_back(heading);
  lines.emplace_back(heading.size(), '-');
}

// Pads only; a text already at or over the width comes back whole, not cut.
std::string padTo(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Names laid out in columns of the given width, filled column by column so that a sorted list reads
// downwards.
void addColumns(Lines& lines, const std::vector<std::string>& cells, size_t columns, size_t width,
                std::string_view indent) {
  // Rounds up, so a partly filled last column still gets its rows. Seven cells in 3 columns make 3
  // rows: cells 0, 3, 6, then 1, 4, then 2, 5. The column count must not be 0, and the width must
  // exceed the longest cell for a gap to remain.
  const size_t rows = (cells.size() + columns - 1) / columns;
  for (size_t r = 0; r < rows; ++r) {
    std::string line(indent);
    for (size_t c = 0; c < columns; ++c) {
      const size_t k = c * rows + r;
      if (k >= cells.size()) break;
      // Pads only when another cell follows in the same row, so no line ends in blanks.
      line += c + 1 < columns && (c + 1) * rows + r < cells.size() ? padTo(cells[k], width) : cells[k];
    }
    lines.push_back(line);
  }
}

// An effect with a script identifier goes into the columns, whether or not it has a routine. One
// with only a routine is listed by number, and one with neither is left out.
void addEffectTable(Lines& lines) {
  std::vector<std::string> named;
  std::string numbersOnly;
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    if (d->scriptId) named.push_back(std::to_string(d->number) + " " + d->scriptId);
    else if (d->routine) numbersOnly += " " + std::to_string(d->number);
  }
  lines.emplace_back("  Effect numbers and identifiers:");
  addColumns(lines, named, 2, 26, "    ");
  // Each number brought its own leading space, so none follows the colon.
  if (!numbersOnly.empty()) lines.push_back("  Named by number only:" + numbersOnly);
}

// What P1..P5 set for each effect: its sliders' captions in order ("-" for a slot it does not use),
// wrapped to the panel's width.
void addSliderTable(Lines& lines) {
  lines.emplace_back();
  lines.emplace_back("  P1..P5 of each effect (0 to 100 unless shown):");
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    // Effects without a routine get no slider line, even when the table above lists their
    // identifier.
    if (!d->routine) continue;
    std::vector<std::string> items;
    // One past the last slot in use. Unused slots before it keep their "-" so that each caption
    // stays at its P number; those after it are cut. With only slots 1 and 3 in use, the list
    // becomes caption, "-", caption.
    size_t used = 0;
    for (size_t k = 0; k < d->sliders.size(); ++k) {
      const engine::SliderSpec& slider = d->sliders[k];
      if (!slider.used()) {
        items.emplace_back("-");
        continue;
      }
      std::string item = slider.caption;
      // The table's title promises 0 to 100, so only a different range is spelled out.
      if (slider.min != 0 || slider.max != 100)
        item += " (" + std::to_string(slider.min) + " to " + std::to_string(slider.max) + ")";
      items.push_back(item);
      used = k + 1;
    }
    items.resize(used);
    std::string line = "    " + std::to_string(d->number) + " " + (d->scriptId ? d->scriptId : d->name) + ":";
    if (items.empty()) line += " none";
    for (size_t k = 0; k < items.size(); ++k) {
      // The comma belongs to the item before the width is checked, so it cannot be pushed past the
      // edge.
      const std::string item = items[k] + (k + 1 < items.size() ? "," : "");
      // The 1 is the space in front of the item. On a line of 50 characters an item of 7 still
      // fits, 50 + 1 + 7 = 58, while one of 8 opens a new line. That line's indent already ends in
      // a space, so only the other branch adds one.
      if (line.size() + 1 + item.size() > kTextWidth) {
        lines.push_back(line);
        line = "      ";
      } else {
        line += ' ';
      }
      line += item;
    }
    lines.push_back(line);
  }
}

void addLutNames(Lines& lines, const std::vector<std::string>& lutNames) {
  // The column sizing and the example at the end both need at least one name.
  if (lutNames.empty()) {
    lines.emplace_back("  (No built-in tables are installed.)");
    return;
  }
  lines.emplace_back("  Built-in tables (a name may contain spaces):");
  // As many columns as the longest name leaves room for, at most three.
  size_t longest = 0;
  for (const std::string& name : lutNames) longest = std::max(longest, name.size());
  const size_t width = longest + 3;
  // The width loses the 4 of the indent and gains 3, because the last column needs no gap behind
  // it: 57 in all. A longest name of 16 gives width 19 and 3 columns, filling 4 + 19 + 19 + 16 =
  // 58 exactly; at 17 only 2 fit. A name too long for even one column gives 0, which the clamp
  // raises to 1.
  const size_t columns = std::clamp<size_t>((kTextWidth - 4 + 3) / width, 1, 3);
  addColumns(lines, lutNames, columns, width, "    ");
  lines.push_back("  Example: LUT_EMBEDDED " + lutNames.front());
}

// An empty result marks the first word, so the separator stands between words and not at either
// end.
template <class Words>
std::string joinWords(const Words& words, std::string_view separator) {
  std::string out;
  for (const char* w : words) out += (out.empty() ? "" : std::string(separator)) + w;
  return out;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// The title and its rule must stay the first two lines, because buildScriptHelp cuts there to put
// the index in. In the passages below, a command's syntax starts in the first column and
// everything about it is indented; changing an indent changes both the colour of a line and what
// the index can find. The fixed text is wrapped by hand, so new lines should keep within
// kTextWidth.
std::vector<std::string> scriptReferenceLines(const std::vector<std::string>& lutNames) {
  Lines lines;
  add(lines, R"(PICTAVERNE SCRIPT REFERENCE
==============================
  A script is plain text, one command per line, run from
  top to bottom on the current picture. Keywords, effect
  names, modes and options may be written in any case.
  Only spaces separate arguments; an argument with spaces
  goes in "double" or 'single' quotes. Numbers with a
  fraction use the system's decimal separator. Scripts
  are kept in .pvs files.)");

  addHeading(lines, "COMMENTS");
  add(lines, R"(# A line whose first character is # is a comment.
  Empty lines and comments are skipped. A comment cannot
  follow a command on the same line.
  Example: # Start from the source image)");

  addHeading(lines, "IMAGE PIPELINE");
  add(lines, R"(  Every command works on the working image, which starts
  as the current result. The source picture stays in the
  slot "src", the result the script started from in "dst".

RESET
  Makes the source the working image again. The next
  EFFECT takes the source as its input and, with NOCLEAR,
  paints over the picture as it was before RESET.
  Example: RESET

CLEAR
  The following effects start from an empty canvas.
  Example: CLEAR

NOCLEAR
  The following effects paint over the current picture.
  CLEAR and NOCLEAR last until the script ends; then the
  window's own setting returns.
  Example: NOCLEAR

CONTOUR [ON [<color>]]
  ON makes effects that outline their shapes draw the
  contours in <color> (opaque black when it is left out
  or invalid). CONTOUR OFF or CONTOUR alone switches them
  off. The setting stays after the script.
  Example: CONTOUR ON #FF000000
  Example: CONTOUR OFF

ENHANCE
  Enhances the working image automatically.
  Example: ENHANCE)");

  addHeading(lines, "EFFECTS");
  // The text ends with a line break on purpose: it leaves an empty line before the effect table.
  add(lines, R"(EFFECT <id> <P1> <P2> <P3> <P4> <P5>
  Runs an effect on the working image. <id> is the
  effect's number, its identifier or its display name (in
  quotes when it has spaces). P1..P5 are the five slider
  values, top to bottom as in the effect panel; all five
  must be given, a value that is no number counts as 0.
  Example: EFFECT Watercolor 30 40 40 100 20
  Example: EFFECT 300 30 40 40 100 20
  Example: EFFECT "Watercolor splashes" 10 70 10 50 80
)");
  addEffectTable(lines);
  addSliderTable(lines);

  addHeading(lines, "SLOTS (save/load intermediate results)");
  add(lines, R"(  A slot keeps an image under a name for later commands;
  names are case-insensitive. "src" starts with the source
  and "dst" with the result the script started from. At
  the end the image in "src" becomes the picture's source.

SAVE <slot>
  Stores the working image in the slot, replacing what
  it held.
  Example: SAVE myslot

LOAD <slot>
  Makes the slot's image the working image. A slot never
  saved stops the script with an error.
  Example: LOAD myslot

SWAP
  Puts the working image into "src" and the old source
  into "dst"; the working image stays as it is.
  Example: SWAP)");

  addHeading(lines, "BLENDING");
  add(lines, R"(BLEND <slot> <opacity> [<mode>]
  Blends the slot's image over the working image.
  <opacity> is in percent, 0 to 100 (a value that is no
  number counts as 50).)");
  // The mode words fill two lines, half on each. At the middle word the first line is closed with
  // a comma and a new one begun. The remainder is 0 for the first word of each half, which
  // therefore gets a space and no comma. This works for an even number of words, at least two.
  std::string modes = "  <mode>:";
  for (size_t k = 0; k < kBlendModeWords.size(); ++k) {
    if (k == kBlendModeWords.size() / 2) {
      lines.push_back(modes + ",");
      modes = " ";
    }
    modes += std::string(k % (kBlendModeWords.size() / 2) ? ", " : " ") + kBlendModeWords[k];
  }
  // The semicolon carries the sentence on into the text added next.
  lines.push_back(modes + ";");
  add(lines, R"(  any other word, or none, blends normally.
  Example: BLEND myslot 50
  Example: BLEND myslot 70 multiply)");

  addHeading(lines, "TEXTURE");
  add(lines, R"(TEXTURE [#N] [<strength> <scale>]
  Lays a paper texture over the working image. #N picks
  one of the available textures, counted from 0 (the one
  chosen in the window comes first); without it #0. A
  first argument that starts with #FF is no #N.
  <strength> and <scale> are given together or not at
  all; without them the window's settings apply.
  Example: TEXTURE
  Example: TEXTURE #2 30 1)");

  addHeading(lines, "FRAMES");
  add(lines, R"(FRAME [#N] [<margin> [<color>]]
  Puts a picture frame around the working image, with a
  margin of <margin> pixels in <color> between picture
  and frame. #N picks the frame, counted from 0 (the one
  chosen in the window comes first); without it #0.
  Without margin or color the window's settings apply.
  Example: FRAME
  Example: FRAME #1 30 #FFFFFFFF

FRAME BRUSHSTROKES [<width>] [<color>] [brush=<N>]
  Enlarges the picture by a border <width> pixels wide
  (60 when left out) in <color> (the window's frame color
  when left out), its edge painted with brush strokes of
  size N (10 to 200, 40 when left out).
  Example: FRAME brushstrokes 20 #FFFFFFFF
  Example: FRAME brushstrokes 40 brush=80)");

  addHeading(lines, "TEXT");
  add(lines, R"(FONT <name> <size> [<style>] [<color>]
  Sets the font of the following TEXT lines: family, size
  in pixels, style and color. A name with spaces goes in
  quotes. At the start: Arial 24 regular, opaque white.)");
  // Built from the word list, so a style added there appears here too, on this one unwrapped line.
  lines.push_back("  <style>: " + joinWords(kFontStyleWords, ", ") + ".");
  add(lines, R"(  Example: FONT Georgia 24 italic #AAFFFFFF
  Example: FONT "Times New Roman" 36 italic

TEXT <x> <y> <string> [<option>=<value> ...]
  Draws the string on the working image; a string with
  spaces goes in quotes. <x> and <y> are pixels (the
  text's left and top edge), or percent with "%": below
  50% the left (top) edge is there, at 50% the text is
  centred, above 50% its right (bottom) edge is there.
  Options for this line only (values without spaces):
    size=<pixels>   color=<color>   font=<name>
    style=<style>   shadow=on|off
  Example: TEXT 50% 50% "Pictaverne"
  Example: TEXT 99% 99% 'Pictaverne' shadow=on
  Example: TEXT 20 40 Hello size=48 color=#FFFF0000)");

  addHeading(lines, "RESIZE");
  add(lines, R"(RESIZE <width> <height>
  Resizes the working image and the source ("src") to
  <width> x <height> pixels, or to a percentage of the
  current size with "%". Both must be above 0.
  Example: RESIZE 1920 1080
  Example: RESIZE 50% 50%)");

  addHeading(lines, "LUT FILE");
  add(lines, R"(LUT_FILE <path>
  Chooses a .cube color table file for the LUTs effect.
  The path is used as written: give it in full. A path
  with spaces may stand in quotes.
  Example: LUT_FILE "/home/me/My LUTs/film.cube"

LUT_EMBEDDED [<name>]
  Chooses a built-in color table for the LUTs effect;
  without a name, or with an unknown one, the first.)");
  addLutNames(lines, lutNames);

  addHeading(lines, "COLORS");
  add(lines, R"(  Colors are #AARRGGBB (alpha, red, green, blue) or
  #RRGGBB (opaque) in hexadecimal digits. A $ may stand
  for the #, and the prefix may be left out.
    #FFFFFFFF   opaque white
    #FF000000   opaque black
    #80FF0000   half-transparent red
    #F03510     opaque orange, the same as #FFF03510)");

  addHeading(lines, "FULL EXAMPLE");
  // The example is indented throughout, so its commands are neither coloured as syntax nor taken
  // as jump targets.
  add(lines, R"(  # Two watercolours blended, signed and framed
  RESET
  EFFECT Watercolor 30 40 40 100 20
  SAVE myslot
  RESET
  EFFECT Watercolor2 90 20 55 20 55
  BLEND myslot 50
  FONT Georgia 24 italic #AAFFFFFF
  TEXT 99% 99% 'Pictaverne' shadow=on
  FRAME brushstrokes 20 #FFFFFFFF)");
  return lines;
}

std::vector<std::string> scriptReferenceLines() { return scriptReferenceLines(effects::embeddedLutNames()); }

// Line numbers in the result count from 0 in help.lines, not in referenceLines, since the inserted
// index shifts everything after the title. Fewer than two reference lines are accepted: the index
// then follows whatever there is.
ScriptHelp buildScriptHelp(const std::vector<std::string>& referenceLines) {
  ScriptHelp help;
  Lines& lines = help.lines;
  for (size_t i = 0; i < std::min<size_t>(2, referenceLines.size()); ++i) lines.push_back(referenceLines[i]);
  lines.emplace_back();
  lines.emplace_back("QUICK INDEX  (click a command to jump)");
  // As long as the title above it, and the rule that makes helpLineStyle treat that title as a
  // heading.
  lines.emplace_back(38, '-');

  for (size_t k = 0; k < kQuickIndexNames.size(); ++k) {
    const std::string name = kQuickIndexNames[k];
    const auto column = int(k % kQuickIndexPerRow);
    if (column == 0) lines.emplace_back();
    // Taken after a new row may have been added, since growing the list can move its strings. The
    // reference must not outlive this pass.
    std::string& row = lines.back();
    // At least one space between names, so a longer name pushes the next one along.
    if (column > 0) row.resize(std::max<size_t>(row.size() + 1, size_t(column) * kQuickIndexColumnWidth), ' ');
    // Recorded before the name is appended, while the row's length is still the column where the
    // name will start. The target stays -1 until the search below finds one.
    help.index.push_back({int(lines.size()) - 1, int(row.size()), int(name.size()), -1});
    row += name;
  }
  lines.emplace_back();

  // The search starts behind the index. The first name of a row stands in the first column and
  // would otherwise be found as its own target.
  const int restStart = int(lines.size());
  for (size_t i = 2; i < referenceLines.size(); ++i) lines.push_back(referenceLines[i]);

  for (size_t k = 0; k < kQuickIndexNames.size(); ++k) {
    const std::string name = kQuickIndexNames[k];
    for (int i = restStart; i < int(lines.size()); ++i) {
      const std::string& line = lines[size_t(i)];
      // The name must fill the line or be followed by a space, and the first match wins. A name
      // FRAME thus passes over the heading FRAMES and stops at "FRAME [#N] ...", while TEXT stops
      // at its heading, which comes before the syntax line. A name without a match keeps -1.
      if (line == name || startsWith(line, name + " ")) {
        help.index[k].targetLine = i;
        break;
      }
    }
  }
  return help;
}

// The end is exclusive: a word at column 10 with length 5 is hit from 10 to 14, and the gaps
// between words give null. The pointer leads into help.index and lasts only as long as that list
// is unchanged.
const HelpIndexEntry* indexEntryAt(const ScriptHelp& help, int line, int column) {
  for (const HelpIndexEntry& e : help.index)
    if (e.line == line && column >= e.column && column < e.column + e.length) return &e;
  return nullptr;
}

// The tests run from the most specific to the most general, and the first that fits decides. The
// following line is needed because a heading shows only by the rule beneath it; an empty one does
// for the last line.
HelpLineStyle helpLineStyle(std::string_view line, std::string_view next) {
  using namespace help_color;
  if (startsWith(line, "--") || startsWith(line, "==") || startsWith(next, "--") || startsWith(next, "=="))
    return {kHeading, true};
  // For a line of nothing but spaces the search finds no position, and the minimum turns that into
  // the line's end, which gives an empty text.
  const std::string_view unindented = line.substr(std::min(line.find_first_not_of(' '), line.size()));
  // The space after # matters: an indented colour such as "#FFFFFFFF   opaque white" is not a
  // comment and falls through to plain text.
  if (startsWith(unindented, "# ") || unindented == "#") return {kComment, false};
  if (startsWith(line, " ")) return {startsWith(unindented, "Example:") ? kExample : kPlain, false};
  const std::string_view word = line.substr(0, line.find(' '));
  // Only lower-case letters rule a word out, so the underscore in LUT_FILE passes. The length test
  // comes first because an empty line has no first character to look at.
  const bool capitals = word.size() >= 2 && word[0] >= 'A' && word[0] <= 'Z' &&
                        std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return capitals ? HelpLineStyle{kSyntax, true} : HelpLineStyle{kPlain, false};
}

}  // namespace app
