// The script editor's inserted lines, read back by the parser under both decimal separators; where
// they go; the error box; the example scripts; and script files in and out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/script/script_files.h"
#include "app/script/script_lines.h"
#include "effects/painting/watercolor.h"
#include "effects/photo/apply_lut.h"
#include "script/script_parser.h"
#include "tests/rtl/scratch_folder.h"

namespace {

using script::BlendCommand;
using script::Command;
using script::ContourCommand;
using script::EffectCommand;
using script::FontCommand;
using script::FrameCommand;
using script::TextCommand;
using script::TextureCommand;

// Parses one line and hands back its command; fails the test on a message.
Command parsedLine(const std::string& line, char separator) {
  const script::ParseResult r = script::parseScript({line}, separator);
  // These are EXPECT checks because gtest's ASSERT macros return without a value, which a function
  // returning a Command cannot do.
  EXPECT_TRUE(r.ok()) << line << ": " << (r.errors.empty() ? "" : r.errors.front());
  EXPECT_EQ(r.commands.size(), 1u) << line;
  // front() on an empty vector is undefined, so a line that gave no command hands back a default
  // Command after the failed checks above.
  return r.commands.empty() ? Command{} : r.commands.front();
}

// Each row is tested in both directions: the built text must equal the expected one, and the
// parser must turn that text back into the values it was built from. The table is rebuilt for each
// separator because some lines and their expected texts depend on it.
TEST(ScriptLines, BuiltLinesHaveTheirFormatAndReadBackUnderBothSeparators) {
  // These settings feed only the functions named after buttons; the build functions in the table
  // take their values as arguments.
  app::ScriptEditorSettings s;
  s.effect = &effects::kWatercolorEffect;
  s.params = {30, 40, 40, 100, -5};
  s.textureNumber = 2;
  s.textureStrength = 50;
  s.textureScale = 1.5f;
  s.frameNumber = 3;
  s.frameMargin = 20;
  s.frameColor = 0xFFFFFFFF;
  for (const char sep : {'.', ','}) {
    // The separator is made a string first, because adding a char to a literal such as "TEXTURE #2
    // 50 1" would move the pointer instead of appending.
    const std::string sepText(1, sep);
    SCOPED_TRACE(sepText);
    const struct {
      std::string line, expected;
      // May be empty for rows where only the text and a clean parse matter.
      std::function<void(const Command&)> check;
    } cases[] = {
        {app::effectButtonLines(s).back(), "EFFECT 300 30 40 40 100 -5",
         [](const Command& c) {
           EXPECT_EQ(c.as<EffectCommand>().effectNumber, 300);
           EXPECT_EQ(c.as<EffectCommand>().values, (std::array<int, 5>{30, 40, 40, 100, -5}));
         }},
        {app::buildBlendLine("myslot", 50, "multiply"), "BLEND myslot 50 multiply",
         [](const Command& c) {
           // The line carries the opacity as a percentage and the command as a fraction: 50
           // becomes 0.5.
           EXPECT_FLOAT_EQ(c.as<BlendCommand>().opacity, 0.5f);
           // The mode word is optional. In the next row "normal" is left out of the line, and the
           // parser then gives SrcOver.
           EXPECT_EQ(c.as<BlendCommand>().mode, gfx::Blend::Multiply);
         }},
        {app::buildBlendLine("myslot", 50, "normal"), "BLEND myslot 50",
         [](const Command& c) { EXPECT_EQ(c.as<BlendCommand>().mode, gfx::Blend::SrcOver); }},
        {app::textureButtonLine(s, sep), "TEXTURE #2 50 1" + sepText + "5",
         [](const Command& c) {
           EXPECT_EQ(c.as<TextureCommand>().index, 2);
           EXPECT_EQ(c.as<TextureCommand>().strength, 50);
           // The scale is written with at most two decimals and no trailing zeros: in the next
           // rows 0.256 becomes 0.26, so it reads back only near the original, and 2.0 becomes a
           // plain 2 without a separator.
           EXPECT_FLOAT_EQ(c.as<TextureCommand>().scale, 1.5f);
         }},
        {app::buildTextureLine(1, 30, 0.256f, sep), "TEXTURE #1 30 0" + sepText + "26",
         [](const Command& c) { EXPECT_NEAR(c.as<TextureCommand>().scale, 0.26f, 1e-6); }},
        {app::buildTextureLine(1, 30, 2.0f, sep), "TEXTURE #1 30 2", {}},
        {app::frameButtonLine(s), "FRAME #3 20 #FFFFFFFF",
         [](const Command& c) {
           // The index is the number behind the # as written, not counted from zero. A frame
           // number of -1, as in the next row, leaves that word out.
           EXPECT_EQ(c.as<FrameCommand>().index, 3);
           EXPECT_EQ(c.as<FrameCommand>().size, 20);
           // Colours are eight hex digits with alpha first. Two rows on, a margin of -1 drops the
           // colour too, although one is passed.
           EXPECT_EQ(c.as<FrameCommand>().color, 0xFFFFFFFFu);
         }},
        {app::buildFrameLine(-1, 12, "#80102030"), "FRAME 12 #80102030",
         [](const Command& c) { EXPECT_EQ(c.as<FrameCommand>().color, 0x80102030u); }},
        {app::buildFrameLine(2, -1, "#80102030"), "FRAME #2", {}},
        {app::brushFrameButtonLine(s), "FRAME brushstrokes 20 #FFFFFFFF",
         [](const Command& c) {
           EXPECT_TRUE(c.as<FrameCommand>().brushstrokes);
           EXPECT_EQ(c.as<FrameCommand>().size, 20);
           // The line has no brush= word, so 40 is the size the parser fills in; the next row sets
           // 80 explicitly.
           EXPECT_EQ(c.as<FrameCommand>().brushSize, 40);
         }},
        {app::buildBrushFrameLine(60, "", 80), "FRAME brushstrokes 60 brush=80",
         [](const Command& c) { EXPECT_EQ(c.as<FrameCommand>().brushSize, 80); }},
        {app::buildTextLine("50%", "50%", "Pictaverne"), "TEXT 50% 50% \"Pictaverne\"",
         [](const Command& c) {
           EXPECT_EQ(c.as<TextCommand>().text, "Pictaverne");
           // The percent sign ends up in a flag and the number stays as written, so y is 50 and
           // not 0.5.
           EXPECT_TRUE(c.as<TextCommand>().xPercent);
           EXPECT_FLOAT_EQ(c.as<TextCommand>().y, 50);
         }},
        {app::buildFontLine("Arial", 48, "bold", "#FFFFFFFF", sep), "FONT Arial 48 bold #FFFFFFFF",
         [](const Command& c) {
           // A name of one word stays bare. The next row's name has spaces and is quoted, so that
           // the parser doesn't take "New" for the size; its empty style and colour are left out.
           EXPECT_EQ(c.as<FontCommand>().name, "Arial");
           EXPECT_FLOAT_EQ(c.as<FontCommand>().size, 48);
           EXPECT_EQ(c.as<FontCommand>().color, 0xFFFFFFFFu);
         }},
        {app::buildFontLine("Times New Roman", 12.5, "", "", sep), "FONT \"Times New Roman\" 12" + sepText + "5",
         [](const Command& c) {
           EXPECT_EQ(c.as<FontCommand>().name, "Times New Roman");
           EXPECT_FLOAT_EQ(c.as<FontCommand>().size, 12.5f);
         }},
        {app::contourOnLine(0xFF0A0B0C), "CONTOUR ON #FF0A0B0C",
         [](const Command& c) { EXPECT_EQ(c.as<ContourCommand>().color, 0xFF0A0B0Cu); }},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(c.line, c.expected);
      const Command command = parsedLine(c.line, sep);
      // Calling an empty std::function throws, so rows without a check stop after the parse.
      if (c.check) c.check(command);
    }
  }
}

// A null effect or a negative strength or margin means that nothing is set. The buttons then fall
// back to a default effect line or to the bare keyword, which leaves the values to the parser.
TEST(ScriptLines, ButtonsWithoutSettingsGiveTheirPlainLines) {
  app::ScriptEditorSettings none;
  none.effect = nullptr;
  none.textureStrength = -1;
  none.frameMargin = -1;
  EXPECT_EQ(app::effectButtonLines(none), std::vector<std::string>{"EFFECT 100 50 50 50 50 50"});
  EXPECT_EQ(app::textureButtonLine(none, '.'), "TEXTURE");
  EXPECT_EQ(app::frameButtonLine(none), "FRAME");
  // Unlike the plain frame button, this one writes a margin of 60 when none is set.
  EXPECT_EQ(app::brushFrameButtonLine(none), "FRAME brushstrokes 60");
  // A negative scale is enough to drop all the values, even though the number 2 and the strength
  // 50 are valid.
  EXPECT_EQ(app::buildTextureLine(2, 50, -1, '.'), "TEXTURE");
}

// This effect gives two lines, the table's file first and the effect after it, so code that
// inserts them has to keep their order.
TEST(ScriptLines, TheColorTableEffectComesWithItsFileLine) {
  app::ScriptEditorSettings s;
  s.effect = &effects::kColorTableEffect;
  s.params = {50, 50, 50, 50, 50};
  const struct {
    // An empty path yields a sample path for the user to replace, and a path with a space is put
    // in quotes.
    std::string path, lutLine;
  } cases[] = {
      {"", "LUT_FILE C:\\path\\to\\your.cube"},
      {"/home/me/warm.cube", "LUT_FILE /home/me/warm.cube"},
      {"/home/me/my tables/warm.cube", "LUT_FILE \"/home/me/my tables/warm.cube\""},
  };
  for (const auto& c : cases) {
    s.lutFilePath = c.path;
    const std::vector<std::string> lines = app::effectButtonLines(s);
    // ASSERT, since the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.lutLine);
    EXPECT_EQ(lines[1], "EFFECT 404 50 50 50 50 50");
  }
  // The quoted path reads back whole.
  EXPECT_EQ(parsedLine(cases[2].lutLine, '.').as<script::LutFileCommand>().path, "/home/me/my tables/warm.cube");
}

// The arguments are the line count and the caret's line, counted from zero. The result is the
// index the new line will have: one past the caret, but never more than the count.
TEST(ScriptLines, InsertedLinesFollowTheCaretOrGoLast) {
  EXPECT_EQ(app::insertIndex(5, 0), 1);
  EXPECT_EQ(app::insertIndex(5, 2), 3);
  EXPECT_EQ(app::insertIndex(5, 4), 5);  // on the last line: appended
  EXPECT_EQ(app::insertIndex(5, 9), 5);
  // In an empty script the cap wins: 0 + 1 is cut to 0.
  EXPECT_EQ(app::insertIndex(0, 0), 0);
  // A negative caret means there is none. Plain adding would give 0 and put the line on top, but
  // it goes last.
  EXPECT_EQ(app::insertIndex(3, -1), 3);
}

TEST(ScriptLines, ErrorBoxShowsFiveMessagesAndCountsTheRest) {
  std::vector<std::string> lines;
  for (int i = 0; i < 7; ++i) lines.push_back("BOGUS" + std::to_string(i));
  const script::ParseResult r = script::parseScript(lines, '.');
  ASSERT_EQ(r.errors.size(), 7u);
  const std::string text = app::parseErrorBoxText(r.errors);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Script errors:\n\nLine 1: ", 0), 0u) << text;
  EXPECT_NE(text.find("Line 5: "), std::string::npos);
  EXPECT_EQ(text.find("Line 6: "), std::string::npos);
  // The tail is 22 characters long, newline included. Comparing the end also shows that no newline
  // follows it; 7 errors less the 5 shown leave 2.
  EXPECT_EQ(text.substr(text.size() - 22), "\n... and 2 more errors");

  const std::string two = app::parseErrorBoxText({"Line 1: a", "Line 3: b"});
  // The messages bring their own line numbers and are joined as they are; with five or fewer there
  // is no counting line.
  EXPECT_EQ(two, "Script errors:\n\nLine 1: a\nLine 3: b");
}

TEST(ScriptLines, ExampleScriptsParseAndTheResetOneLacksTheThirdReset) {
  const std::vector<std::string> example = app::exampleScript(), reset = app::resetScript();
  // The sizes are asserted first because index 12 is read from both scripts below.
  ASSERT_EQ(example.size(), 21u);
  ASSERT_EQ(reset.size(), 20u);
  EXPECT_EQ(example[2], std::string(36, '#'));
  EXPECT_EQ(example[12], "RESET");
  EXPECT_EQ(reset[12], "NOCLEAR");
  // Both scripts have to be accepted whichever decimal separator the user's locale has.
  for (const auto* lines : {&example, &reset})
    for (const char sep : {'.', ','}) EXPECT_TRUE(script::parseScript(*lines, sep).ok());
}

// A UTF-16 little-endian file with its mark.
std::string utf16le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    // The low byte goes first: U+20AC is written as AC 20. Appending byte by byte also keeps the
    // zero bytes of plain letters, at which a C string would end.
    bytes += char(u & 0xFF);
    bytes += char(u >> 8);
  }
  return bytes;
}

TEST(ScriptFiles, EncodingsReadBackAsUtf8AndSavesAreUtf8WithLf) {
  const std::filesystem::path dir = testing_support::freshScratchFolder("script-files");
  auto write = [&](const char* name, const std::string& bytes) {
    // Binary mode keeps the line ends exactly as given on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  // All four files must give this text, whether their lines end in CR LF, LF or a lone CR. In the
  // last one, E9 followed by a space is not valid UTF-8, so the bytes have to be read as
  // Windows-1252, where E9 is é and 80 is the euro sign.
  const std::string expected = "TEXT 50% 50% 'Caf\xC3\xA9 \xE2\x82\xAC'\nRESET\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8.pvs", "TEXT 50% 50% 'Caf\xC3\xA9 \xE2\x82\xAC'\r\nRESET\r\n"},
      {"bom.pvs", "\xEF\xBB\xBFTEXT 50% 50% 'Caf\xC3\xA9 \xE2\x82\xAC'\nRESET\n"},
      {"utf16le.pvs", utf16le(u"TEXT 50% 50% 'Caf\u00E9 \u20AC'\r\nRESET\n")},
      {"cp1252.pvs", "TEXT 50% 50% 'Caf\xE9 \x80'\rRESET\r"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::string> text = app::readScriptFile(write(c.name, c.bytes), &error);
    ASSERT_TRUE(text) << c.name << " " << error;
    EXPECT_EQ(*text, expected) << c.name;
  }

  // Saved: UTF-8 without a mark, LF after every line, the last one too.
  const std::filesystem::path saved = dir / "saved.pvs";
  // The text mixes in a CR LF and lacks a final line end, so both the conversion and the added
  // last LF are exercised.
  ASSERT_TRUE(app::writeScriptFile(saved, "RESET\r\nTEXT 1 1 '\xC3\xA9'"));
  // Read as binary, since text mode could hide a CR that was left in.
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RESET\nTEXT 1 1 '\xC3\xA9'\n");

  std::string error;
  EXPECT_FALSE(app::readScriptFile(dir / "missing.pvs", &error));
  EXPECT_NE(error.find("missing.pvs"), std::string::npos);
  // The writer does not create the folder; it fails and names the file in its message.
  EXPECT_FALSE(app::writeScriptFile(dir / "no-such-folder" / "x.pvs", "RESET", &error));
  EXPECT_NE(error.find("x.pvs"), std::string::npos);
}

TEST(ScriptFiles, Utf8CheckRefusesMalformedSequences) {
  EXPECT_TRUE(app::isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  // In order: a lead byte without its continuation, an overlong form of "/", the surrogate U+D800,
  // U+110000 just above the Unicode limit, a continuation byte without a lead, and a three-byte
  // sequence cut after two.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE2\x82"})
    EXPECT_FALSE(app::isValidUtf8(bad)) << bad;
}

}  // namespace
