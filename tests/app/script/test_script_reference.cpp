// The script reference of the editor's help panel: every example in it is a valid script line, every
// effect and built-in colour table is listed, the quick index leads to the right lines and each line
// gets its colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/script/script_reference.h"
#include "effects/effect_table.h"
#include "effects/photo/embedded_luts.h"
#include "rtl/resource_bundle.h"
#include "script/script_parser.h"

namespace {

using app::buildScriptHelp;
using app::helpLineStyle;
using app::ScriptHelp;

// For a line of spaces only, or an empty one, the search gives npos. Capping it at the size makes
// substr return an empty string instead of throwing.
std::string trimmedLeft(const std::string& line) {
  return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

// Matches text anywhere inside a line, so callers add spaces around it where a longer word or
// number could match by accident.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class ScriptReferenceTest : public ::testing::Test {
protected:
  // Runs before any fixture object exists, so the bundle is already open when the member below
  // builds the reference.
  static void SetUpTestSuite() { rtl::ResourceBundle::instance().open(PV_ASSET_BUNDLE); }
  const std::vector<std::string> reference_ = app::scriptReferenceLines();
  // Must stay below reference_: members are initialised in the order they are declared, and this
  // one reads it.
  const ScriptHelp help_ = buildScriptHelp(reference_);
};

TEST_F(ScriptReferenceTest, EveryExampleIsOneValidLineOfTheCommandItStandsUnder) {
  std::string command;  // first word of the syntax line above
  int examples = 0;
  for (const std::string& line : reference_) {
    // An unindented line in the syntax colour sets the command for the examples after it. As the
    // next line is passed as empty, a heading in capitals such as TEXTURE counts too, until a
    // syntax line replaces it.
    if (!line.empty() && line[0] != ' ' && helpLineStyle(line, "").color == app::help_color::kSyntax)
      command = line.substr(0, line.find(' '));
    const std::string text = trimmedLeft(line);
    if (text.rfind("Example:", 0) != 0) continue;
    ++examples;
    // "Example:" is 8 characters long; the rest is the script line itself.
    const std::string example = trimmedLeft(text.substr(8));
    SCOPED_TRACE(example);
    // No fraction may hide in an example: it would read differently under a comma locale.
    for (const char separator : {'.', ','}) {
      const script::ParseResult parsed = script::parseScript({example}, separator);
      EXPECT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front());
      // An example of a comment is valid but yields no command, so there is no keyword to compare.
      if (example[0] == '#') {
        EXPECT_TRUE(parsed.commands.empty());
        continue;
      }
      ASSERT_EQ(parsed.commands.size(), 1u);
      std::string keyword = script::tokenizeScriptLine(example).front();
      // The parser's words may be written in small letters, while the syntax lines have capitals,
      // so the keyword is raised before comparing.
      std::transform(keyword.begin(), keyword.end(), keyword.begin(), ::toupper);
      EXPECT_EQ(keyword, command);
    }
  }
  // Without a minimum the test would pass on finding no examples at all, for instance after a
  // change to the word "Example:".
  EXPECT_GE(examples, 30);
}

TEST_F(ScriptReferenceTest, FullExampleRunsAsOneScript) {
  const auto heading = std::find(reference_.begin(), reference_.end(), "FULL EXAMPLE");
  ASSERT_NE(heading, reference_.end());
  // Skips the heading and its underline and takes everything to the end, so this section has to
  // remain the last one.
  const std::vector<std::string> script(heading + 2, reference_.end());
  const script::ParseResult parsed = script::parseScript(script, '.');
  EXPECT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front());
  // Comments and blank lines parse without error too, so a clean parse alone would not show that
  // there are commands.
  EXPECT_GE(parsed.commands.size(), 8u);
}

TEST_F(ScriptReferenceTest, ListsEveryEffectTheParserKnowsAndEveryBuiltInTable) {
  int named = 0;
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    // An effect with a script name must be listed with its number and resolve back to it. One that
    // only has a routine must be in the line of bare numbers, and one with neither is passed over.
    if (d->scriptId) {
      ++named;
      const std::string entry = std::to_string(d->number) + " " + d->scriptId;
      // The leading space keeps an entry such as "300 ..." from matching the end of a longer
      // number.
      EXPECT_TRUE(contains(reference_, " " + entry)) << entry;
      EXPECT_EQ(script::resolveEffectId(d->scriptId), d->number);
    } else if (d->routine) {
      const auto numbersOnly = std::find_if(reference_.begin(), reference_.end(), [](const std::string& l) {
        return l.find("Named by number only:") != std::string::npos;
      });
      ASSERT_NE(numbersOnly, reference_.end());
      // Spaces on both sides make the whole number match, so 10 is not found inside 100; the one
      // added at the end serves the last number in the line.
      EXPECT_NE((*numbersOnly + " ").find(" " + std::to_string(d->number) + " "), std::string::npos) << d->number;
    }
  }
  // A fixed count: giving an effect a script name or taking one away means changing it here as
  // well.
  EXPECT_EQ(named, 23);

  // Each effect's slider captions, P1 first, in one entry however it is wrapped.
  for (const engine::EffectDescriptor* d : effects::allEffects()) {
    if (!d->routine) continue;
    // Entries are indented by four spaces and use the script name, or the effect's own name if it
    // has none.
    const std::string head = "    " + std::to_string(d->number) + " " + (d->scriptId ? d->scriptId : d->name) + ":";
    const auto at = std::find_if(reference_.begin(), reference_.end(),
                                 [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    ASSERT_NE(at, reference_.end()) << head;
    std::string entry = at->substr(head.size());
    // Lines indented by six or more spaces continue the entry, and the next entry with its four
    // ends it. The indents stay in the joined text, so a caption broken across two lines would not
    // be found: wrapping has to happen between captions.
    for (auto more = at + 1; more != reference_.end() && more->rfind("      ", 0) == 0; ++more) entry += *more;
    size_t from = 0;
    for (const engine::SliderSpec& slider : d->sliders) {
      if (!slider.used()) continue;
      // Each search starts where the last caption was found, which enforces the sliders' order. It
      // starts at that caption and not behind it, so two sliders with equal captions may match the
      // same place.
      from = entry.find(slider.caption, from);
      // Has to stop the test here, as npos would be the start of the next search.
      ASSERT_NE(from, std::string::npos) << head << " " << slider.caption;
    }
  }

  const std::vector<std::string> luts = effects::embeddedLutNames();
  EXPECT_EQ(luts.size(), 18u);
  for (const std::string& name : luts) EXPECT_TRUE(contains(reference_, name)) << name;

  // Short names are laid out three to a row, read downwards; long ones in fewer columns.
  const std::vector<std::string> fewer = app::scriptReferenceLines({"Alpha", "Beta", "Gamma", "Delta", "Eta"});
  EXPECT_TRUE(contains(fewer, "    Alpha   Gamma   Eta"));
  EXPECT_TRUE(contains(fewer, "    Beta    Delta"));
  const std::string longName(30, 'x');
  EXPECT_TRUE(contains(app::scriptReferenceLines({longName, "B"}), "    " + longName));
  EXPECT_TRUE(contains(app::scriptReferenceLines({longName, "B"}), "    B"));
  // The example takes the first name of the list; an empty list has none to offer.
  EXPECT_TRUE(contains(fewer, "  Example: LUT_EMBEDDED Alpha"));
  EXPECT_FALSE(contains(app::scriptReferenceLines({}), "LUT_EMBEDDED Alpha"));
}

TEST_F(ScriptReferenceTest, ModeAndStyleWordsAreTheOnesTheParserReads) {
  std::set<gfx::Blend> modes;
  for (const char* word : app::kBlendModeWords) {
    EXPECT_TRUE(contains(reference_, word)) << word;
    modes.insert(script::parseBlendMode(word));
  }
  // A set keeps equal values once, so equal sizes prove that no two words are read as the same
  // mode.
  EXPECT_EQ(modes.size(), app::kBlendModeWords.size());
  // SrcOver is what a BLEND line without a mode word gets, so a listed word must not lead to it.
  EXPECT_FALSE(modes.count(gfx::Blend::SrcOver));

  std::set<std::pair<int, bool>> styles;
  for (const char* word : app::kFontStyleWords) {
    EXPECT_TRUE(contains(reference_, word)) << word;
    const engine::FontStyle style = script::parseFontStyle(word);
    // Weight and slant together identify a style, so bold and bold italic count as two.
    styles.insert({style.weight, style.italic});
  }
  EXPECT_EQ(styles.size(), app::kFontStyleWords.size());
}

TEST_F(ScriptReferenceTest, SectionsInOrderAndLinesFitThePanel) {
  std::vector<std::string> headings;
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
  // list.
  for (size_t i = 0; i + 1 < reference_.size(); ++i) {
    const std::string& underline = reference_[i + 1];
    // A heading is a line followed by a row of one repeated - or = at least as long as itself. It
    // may be longer: the title has 27 characters and its underline 30.
    if (!underline.empty() && underline.size() >= reference_[i].size() &&
        underline == std::string(underline.size(), underline[0]) && (underline[0] == '-' || underline[0] == '='))
      headings.push_back(reference_[i]);
  }
  const std::vector<std::string> expected = {"PICTAVERNE SCRIPT REFERENCE",
                                             "COMMENTS",
                                             "IMAGE PIPELINE",
                                             "EFFECTS",
                                             "SLOTS (save/load intermediate results)",
                                             "BLENDING",
                                             "TEXTURE",
                                             "FRAMES",
                                             "TEXT",
                                             "RESIZE",
                                             "LUT FILE",
                                             "COLORS",
                                             "FULL EXAMPLE"};
  EXPECT_EQ(headings, expected);
  EXPECT_EQ(reference_[1], std::string(30, '='));
  for (const std::string& line : help_.lines) EXPECT_LE(line.size(), 58u) << line;
  const std::string longName(30, 'x');
  // Two such names side by side would take 4 + 30 + 3 + 30 = 67 characters, so the layout must
  // drop to one column to stay within 58.
  for (const std::string& line : app::scriptReferenceLines({longName, longName, longName}))
    EXPECT_LE(line.size(), 58u) << line;
}

TEST_F(ScriptReferenceTest, QuickIndexRowsAndTargets) {
  const std::vector<std::string>& lines = help_.lines;
  EXPECT_EQ(lines[0], reference_[0]);
  EXPECT_EQ(lines[3], "QUICK INDEX  (click a command to jump)");
  EXPECT_EQ(lines[4], std::string(38, '-'));
  EXPECT_EQ(lines[5], "BLEND         CLEAR         CONTOUR");
  EXPECT_EQ(lines[10], "TEXT          TEXTURE");
  EXPECT_EQ(lines[11], "");
  // The index is put in after the title and its underline. From there on, line n of the reference
  // is line n + 10 of the help text.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.end()),
            std::vector<std::string>(reference_.begin() + 2, reference_.end()));

  ASSERT_EQ(help_.index.size(), app::kQuickIndexNames.size());
  for (size_t k = 0; k < help_.index.size(); ++k) {
    const app::HelpIndexEntry& e = help_.index[k];
    const std::string name = app::kQuickIndexNames[k];
    SCOPED_TRACE(name);
    EXPECT_EQ(e.line, 5 + int(k) / 3);
    EXPECT_EQ(e.column, int(k % 3) * 14);
    EXPECT_EQ(lines[size_t(e.line)].substr(size_t(e.column), size_t(e.length)), name);
    // Lines up to 11 belong to the title and the index, so a target there would make a click jump
    // to the index itself.
    ASSERT_GT(e.targetLine, 11);
    const std::string& target = lines[size_t(e.targetLine)];
    // The space after the name keeps TEXT from accepting a line that starts with TEXTURE.
    EXPECT_TRUE(target == name || target.rfind(name + " ", 0) == 0) << target;
    EXPECT_TRUE(helpLineStyle(target, lines[size_t(e.targetLine) + 1]).bold) << target;
    // The result points into help_.index, so it is valid only as long as that help object. The
    // clickable range ends with the word's last letter; the column right after it already gives
    // null.
    EXPECT_EQ(app::indexEntryAt(help_, e.line, e.column + e.length - 1), &e);
    EXPECT_EQ(app::indexEntryAt(help_, e.line, e.column + e.length), nullptr);
  }
  const auto targetOf = [&](int k) { return lines[size_t(help_.index[size_t(k)].targetLine)]; };
  EXPECT_EQ(targetOf(3), "EFFECT <id> <P1> <P2> <P3> <P4> <P5>");  // not the heading EFFECTS
  EXPECT_EQ(targetOf(12), "RESIZE");                               // the section headings
  EXPECT_EQ(targetOf(15), "TEXT");
  EXPECT_EQ(targetOf(16), "TEXTURE");
  EXPECT_EQ(targetOf(6), "FRAME [#N] [<margin> [<color>]]");

  // A reference without an entry leaves its word without a target.
  const ScriptHelp bare = buildScriptHelp({"TITLE", "=====", "", "RESET", "  Example: RESET"});
  EXPECT_EQ(bare.index[11].targetLine, 13);
  EXPECT_EQ(bare.index[0].targetLine, -1);
}

// The rows where two rules could apply fix their order: an underline below makes even a comment
// line a heading, and an indented line is never syntax, whatever its capitals.
TEST(ScriptHelpColors, FirstMatchingRuleWins) {
  using namespace app::help_color;
  struct Case {
    const char* line;
    // The line below, on which a heading depends; empty when there is none.
    const char* next;
    uint32_t color;
    bool bold;
  };
  const Case cases[] = {
      {"TEXTURE", "-------", kHeading, true},                // a heading: the next line underlines it
      {"-------", "", kHeading, true},                       // the underline itself
      {"==========", "  text", kHeading, true},              //
      {"# a comment", "-----", kHeading, true},              // heading beats comment
      {"# a comment", "", kComment, false},                  //
      {"    # indented comment", "", kComment, false},       //
      {"#", "", kComment, false},                            //
      {"  #FFFFFFFF   opaque white", "", kPlain, false},     // "#" without a space is no comment
      {"  Example: RESET", "", kExample, false},             //
      {"  Example: # comment", "", kExample, false},         //
      {"  Runs an effect", "", kPlain, false},               //
      {"  EFFECT Watercolor 1 2 3 4 5", "", kPlain, false},  // indented: a description, not syntax
      {"EFFECT <id> <P1>", "", kSyntax, true},               //
      {"LUT_FILE <path>", "", kSyntax, true},                //
      {"RESET", "  text", kSyntax, true},                    //
      {"A word", "", kPlain, false},                         // one letter is too short
      {"Effect <id>", "", kPlain, false},                    // not all capitals
      {"1ST LINE", "", kPlain, false},                       // starts with no letter
      {"", "", kPlain, false},                               //
  };
  for (const Case& c : cases) {
    const app::HelpLineStyle style = helpLineStyle(c.line, c.next);
    EXPECT_EQ(style.color, c.color) << c.line;
    EXPECT_EQ(style.bold, c.bold) << c.line;
  }
}

}  // namespace
