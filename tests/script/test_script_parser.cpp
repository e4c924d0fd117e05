#include "script/script_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <climits>
#include <functional>
#include <locale>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "effects/effect_table.h"

namespace script {

// Failures print the command's fields instead of its bytes.
void PrintTo(const Command& c, std::ostream* os) {
  *os << "{kind " << int(c.kind) << " line " << c.lineNumber << " effect " << c.effectNumber << " values "
      << c.values[0] << ',' << c.values[1] << ',' << c.values[2] << ',' << c.values[3] << ',' << c.values[4]
      << " slot '" << c.slotName << "' blend '" << c.blendSlot << "' " << c.blendOpacity << ' ' << int(c.blendMode)
      << " texture " << c.textureIndex << ',' << c.textureStrength << ',' << c.textureScale << " frame '"
      << c.frameStyle << "' " << c.frameIndex << ',' << c.frameSize << ',' << std::hex << c.frameColor << std::dec
      << ',' << c.frameBrushSize << " text " << c.textX << (c.textXPercent ? "%" : "") << ',' << c.textY
      << (c.textYPercent ? "%" : "") << " '" << c.textString << "' " << std::hex << c.textColorOverride << std::dec
      << ',' << c.textSizeOverride << ",'" << c.textFontOverride << "','" << c.textStyleOverride << "',"
      << c.textShadowOverride << " font '" << c.fontName << "' " << c.fontSize << " '" << c.fontStyleName << "' "
      << std::hex << c.fontColor << std::dec << " resize " << c.resizeW << (c.resizeWPercent ? "%" : "") << ','
      << c.resizeH << (c.resizeHPercent ? "%" : "") << " contour " << std::hex << c.contourColor << std::dec << " lut '"
      << c.lutFilePath << "' '" << c.lutEmbeddedName << "'}";
}

namespace {

using Strings = std::vector<std::string>;

TEST(ScriptTokens, OnlySpacesSeparateAndQuotesFollowTheirOwnRules) {
  struct Case {
    const char* line;
    Strings tokens;
  };
  const Case cases[] = {
      {"EFFECT 100  1 2", {"EFFECT", "100", "1", "2"}},
      {" \t a   b \r\n", {"a", "b"}},
      {"a\tb c", {"a\tb", "c"}},  // a tab belongs to its token
      {"'a'b", {"a", "b"}},       // the character after a closing quote starts a token
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"x 'unclosed runs to the end", {"x", "unclosed runs to the end"}},
      {"'' x \"\"", {"", "x", ""}},
      {"\"\"", {""}},
      {"x'' a\"b c\"", {"x''", "a\"b", "c\""}},  // quotes inside a token are ordinary
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"TEXT 1 1 '# not a comment'", {"TEXT", "1", "1", "# not a comment"}},
      {"\xC2\xA0x\xC2\xA0", {"\xC2\xA0x\xC2\xA0"}},  // a no-break space is text, not a blank
      {"\x01\x1F"
       "a\x7F b\x1B",
       {"a\x7F", "b"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizeScriptLine(c.line), c.tokens) << c.line;
}

TEST(ScriptValues, IntegersAreDecimalOrHexadecimalWithin32Bits) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+5", 5},
      {"-5", -5},
      {"00012", 12},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$10", 16},
      {"x1f", 31},
      {"X1F", 31},
      {"0x7FFFFFFF", INT_MAX},
      {"0XFFFFFFFF", -1},  // eight digits wrap to the negative value
      {"$80000000", INT_MIN},
      {"-$10", -16},
      {"+0x10", 16},
      {"-$80000000", INT_MIN},
      {"$00000000F", std::nullopt},  // more than eight digits
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"0x-1", std::nullopt},
      {"$g", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"--1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseScriptInteger(c.text), c.value) << c.text;
}

TEST(ScriptValues, NumbersUseTheGivenDecimalSeparatorOnly) {
  struct Case {
    const char* text;
    char separator;
    std::optional<float> value;
  };
  const Case cases[] = {
      {"1.5", '.', 1.5f},
      {"1,5", ',', 1.5f},
      {"1,5", '.', std::nullopt},
      {"1.5", ',', std::nullopt},
      {" -2.25\t", '.', -2.25f},
      {"+3", '.', 3.0f},
      {".5", '.', 0.5f},
      {"5,", ',', 5.0f},
      {"0.1", '.', 0.1f},
      {"120", '.', 120.0f},
      {"0.000123", '.', 0.000123f},
      {"3.14159265358979323846264338327950288", '.', 3.14159265f},
      {"123456789012345678901234567890", '.', 1.23456789e29f},
      {"340282346638528859811704183484516925440", '.', FLT_MAX},
      {"1000000000000000000000000000000000000000", '.', std::nullopt},  // beyond a float
      {"0.00000000000000000000000000000000000000000000000001", '.', 0.0f},
      {".", '.', std::nullopt},
      {"", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {"1.2.3", '.', std::nullopt},
      {"1e3", '.', std::nullopt},
      {"nan", '.', std::nullopt},
      {"inf", '.', std::nullopt},
      {"0x10", '.', std::nullopt},
      {"1 000", '.', std::nullopt},
      {"50%", '.', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseScriptNumber(c.text, c.separator), c.value) << c.text;
}

TEST(ScriptValues, NumberOrPercent) {
  struct Case {
    const char* text;
    char separator;
    float value;
    bool percent;
  };
  const Case cases[] = {
      {"50%", '.', 50, true},      {"120", '.', 120, false}, {" 12.5% ", '.', 12.5f, true},
      {"12,5%", ',', 12.5f, true}, {"50.5%", ',', 0, true},  {"%", '.', 0, true},
      {"abc", '.', 0, false},      {"50 %", '.', 50, true},  {"50%%", '.', 0, true},
  };
  for (const Case& c : cases) {
    const NumberOrPercent r = parseNumberOrPercent(c.text, c.separator);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.percent, c.percent) << c.text;
  }
}

TEST(ScriptValues, ColorsAreSixOrEightHexDigitsAndFailuresLeaveTheColorAlone) {
  constexpr gfx::Color kUntouched = 0x12345678;
  struct Case {
    const char* text;
    std::optional<gfx::Color> color;
  };
  const Case cases[] = {
      {"#F03510", 0xFFF03510},       {"#80F03510", 0x80F03510},
      {"$F03510", 0xFFF03510},       {"F03510", 0xFFF03510},
      {"$80f03510", 0x80F03510},     {" #aaffffff\t", 0xAAFFFFFF},
      {"#00000000", 0x00000000},     {"#FFF", std::nullopt},
      {"red", std::nullopt},         {"#F0351", std::nullopt},
      {"#F03510A", std::nullopt},    {"#F0351G", std::nullopt},
      {"#1234567890", std::nullopt}, {"##F03510", std::nullopt},
      {"#", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    gfx::Color color = kUntouched;
    EXPECT_EQ(parseHexColor(c.text, color), c.color.has_value()) << c.text;
    EXPECT_EQ(color, c.color.value_or(kUntouched)) << c.text;
  }
}

TEST(ScriptValues, OptionTokensBlendModesAndFontStyles) {
  struct KvCase {
    const char* token;
    const char* key;
    const char* value;
  };
  const KvCase kvCases[] = {
      {"size=12", "SIZE", "12"},
      {"Color='#FFF'", "COLOR", "#FFF"},
      {"font=\"Arial\"", "FONT", "Arial"},
      {"a='x\"", "A", "'x\""},
      {"k='", "K", "'"},
      {"x=''", "X", ""},
      {"a=b=c", "A", "b=c"},
      {"=v", "", "v"},
      {"bare", "", "bare"},
      {"sTyLe=Bold", "STYLE", "Bold"},
  };
  for (const KvCase& c : kvCases) {
    const KeyValue kv = splitKeyValue(c.token);
    EXPECT_EQ(kv.key, c.key) << c.token;
    EXPECT_EQ(kv.value, c.value) << c.token;
  }

  const std::pair<const char*, gfx::Blend> modes[] = {
      {"multiply", gfx::Blend::Multiply},
      {"SCREEN", gfx::Blend::Screen},
      {"Overlay", gfx::Blend::Overlay},
      {"darken", gfx::Blend::Darken},
      {"lighten", gfx::Blend::Lighten},
      {"softlight", gfx::Blend::SoftLight},
      {"HardLight", gfx::Blend::HardLight},
      {"difference", gfx::Blend::Difference},
      {"normal", gfx::Blend::SrcOver},
      {"soft light", gfx::Blend::SrcOver},
      {"", gfx::Blend::SrcOver},
  };
  for (const auto& [word, mode] : modes) EXPECT_EQ(parseBlendMode(word), mode) << word;

  const std::pair<const char*, engine::FontStyle> styles[] = {
      {"bold", {700, 5, false}},    {"Italic", {400, 5, true}},       {"BOLDITALIC", {700, 5, true}},
      {"regular", {400, 5, false}}, {"bold italic", {400, 5, false}},
  };
  for (const auto& [word, style] : styles) EXPECT_EQ(parseFontStyle(word), style) << word;
}

// One line that parses without a message into one command; `set` changes the fresh command of its kind
// into the expected one.
struct LineCase {
  const char* line;
  CommandKind kind;
  std::function<void(Command&)> set;
  char separator = '.';
};

void expectLines(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    const ParseResult r = parseScript({c.line}, c.separator);
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.errors.front();
    ASSERT_EQ(r.commands.size(), 1u) << c.line;
    Command expected;
    expected.kind = c.kind;
    expected.lineNumber = 1;
    if (c.set) c.set(expected);
    if (expected.kind == CommandKind::Effect) expected.effect = effects::findEffect(expected.effectNumber);
    EXPECT_EQ(r.commands.front(), expected) << c.line;
  }
}

TEST(ScriptLines, EffectsSlotsAndBlends) {
  using K = CommandKind;
  expectLines({
      {"EFFECT 100 1 2 3 4 5", K::Effect,
       [](Command& c) {
         c.effectNumber = 100;
         c.values = {1, 2, 3, 4, 5};
       }},
      {"effect watercolor 30 40 40 100 20", K::Effect,
       [](Command& c) {
         c.effectNumber = 300;
         c.values = {30, 40, 40, 100, 20};
       }},
      {"EFFECT 'Watercolor splashes' 1 2 3 4 5", K::Effect,
       [](Command& c) {
         c.effectNumber = 303;
         c.values = {1, 2, 3, 4, 5};
       }},
      {"EFFECT \"black & WHITE\" a b 1.5 '' 7", K::Effect,
       [](Command& c) {
         c.effectNumber = 200;
         c.values[4] = 7;
       }},
      {"EFFECT 204 0 0 0 0 0 99", K::Effect, [](Command& c) { c.effectNumber = 204; }},
      {"EFFECT 0 0 0 0 0 0", K::Effect, nullptr},
      {"EFFECT 9999 -5 $10 0x10 2147483647 2147483648", K::Effect,
       [](Command& c) {
         c.effectNumber = 9999;
         c.values = {-5, 16, 16, INT_MAX, 0};
       }},
      {"EFFECT $12C 1 1 1 1 1", K::Effect,
       [](Command& c) {
         c.effectNumber = 300;
         c.values = {1, 1, 1, 1, 1};
       }},
      {"SAVE MySlot", K::Save, [](Command& c) { c.slotName = "myslot"; }},
      {"load MYSLOT extra", K::Load, [](Command& c) { c.slotName = "myslot"; }},
      {"SAVE \xC3\x84Q", K::Save, [](Command& c) { c.slotName = "\xC3\x84q"; }},  // only ASCII letters fold
      {"SAVE #slot", K::Save, [](Command& c) { c.slotName = "#slot"; }},
      {"SWAP", K::Swap, nullptr},
      {"reset", K::Reset, nullptr},
      {"Enhance now", K::Enhance, nullptr},
      {"BLEND Slot 150", K::Blend,
       [](Command& c) {
         c.blendSlot = "slot";
         c.blendOpacity = 1;
       }},
      {"BLEND s abc multiply", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendOpacity = 0.5f;
         c.blendMode = gfx::Blend::Multiply;
       }},
      {"BLEND s -20 Screen", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendMode = gfx::Blend::Screen;
       }},
      {"BLEND s 25 normal", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendOpacity = 0.25f;
       }},
      {"BLEND s 50.5 HardLight", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendOpacity = 50.5f / 100;
         c.blendMode = gfx::Blend::HardLight;
       }},
      {"BLEND s 50,5", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendOpacity = 50.5f / 100;
       },
       ','},
      {"BLEND s 50.5", K::Blend,
       [](Command& c) {
         c.blendSlot = "s";
         c.blendOpacity = 0.5f;
       },
       ','},
      {"CLEAR", K::Clear, [](Command& c) { c.values[0] = 1; }},
      {"noclear", K::Clear, nullptr},
      {"CONTOUR", K::Contour, [](Command& c) { c.contourColor = 0xFF000000; }},
      {"CONTOUR OFF #FF0000", K::Contour, [](Command& c) { c.contourColor = 0xFF000000; }},
      {"contour on", K::Contour,
       [](Command& c) {
         c.values[0] = 1;
         c.contourColor = 0xFF000000;
       }},
      {"CONTOUR On #FF0000", K::Contour,
       [](Command& c) {
         c.values[0] = 1;
         c.contourColor = 0xFFFF0000;
       }},
      {"CONTOUR ON bad", K::Contour,
       [](Command& c) {
         c.values[0] = 1;
         c.contourColor = 0xFF000000;
       }},
  });
}

TEST(ScriptLines, TexturesAndFrames) {
  using K = CommandKind;
  expectLines({
      {"TEXTURE", K::Texture, nullptr},
      {"TEXTURE #2 30 1", K::Texture,
       [](Command& c) {
         c.textureIndex = 2;
         c.textureStrength = 30;
         c.textureScale = 1;
       }},
      {"TEXTURE 30", K::Texture, nullptr},  // a strength without a scale
      {"TEXTURE #2 30", K::Texture, [](Command& c) { c.textureIndex = 2; }},
      {"texture 40 0.5", K::Texture,
       [](Command& c) {
         c.textureStrength = 40;
         c.textureScale = 0.5f;
       }},
      {"TEXTURE 40 0,5", K::Texture,
       [](Command& c) {
         c.textureStrength = 40;
         c.textureScale = 0.5f;
       },
       ','},
      {"TEXTURE #x 40 abc", K::Texture,
       [](Command& c) {
         c.textureIndex = -1;
         c.textureStrength = 40;
       }},
      {"TEXTURE #ff0000 5 2", K::Texture, [](Command& c) { c.textureScale = 5; }},  // "#FF..." is no index
      {"TEXTURE # 5 2", K::Texture, [](Command& c) { c.textureScale = 5; }},
      {"FRAME", K::Frame, nullptr},
      {"FRAME #1 30 #FFFFFFFF", K::Frame,
       [](Command& c) {
         c.frameIndex = 1;
         c.frameSize = 30;
         c.frameColor = ~0u;
       }},
      {"FRAME #ff0000", K::Frame, nullptr},
      {"FRAME 25 $80112233", K::Frame,
       [](Command& c) {
         c.frameSize = 25;
         c.frameColor = 0x80112233;
       }},
      {"FRAME #0 x", K::Frame, [](Command& c) { c.frameIndex = 0; }},
      {"FRAME brushstrokes 40 brush=80", K::Frame,
       [](Command& c) {
         c.frameStyle = "brushstrokes";
         c.frameSize = 40;
         c.frameBrushSize = 80;
       }},
      {"frame BrushStrokes", K::Frame, [](Command& c) { c.frameStyle = "brushstrokes"; }},
      {"FRAME BRUSHSTROKES abc", K::Frame,
       [](Command& c) {
         c.frameStyle = "brushstrokes";
         c.frameSize = 60;
       }},
      {"FRAME brushstrokes 20 #FFFFFFFF BRUSH=x", K::Frame,
       [](Command& c) {
         c.frameStyle = "brushstrokes";
         c.frameSize = 20;
         c.frameColor = ~0u;
       }},
      {"FRAME brushstrokes 20 Brush=7 brush=9", K::Frame,
       [](Command& c) {
         c.frameStyle = "brushstrokes";
         c.frameSize = 20;
         c.frameBrushSize = 9;
       }},
  });
}

TEST(ScriptLines, TextFontsResizesAndColorTables) {
  using K = CommandKind;
  expectLines({
      {"TEXT 99% 99% 'Pictaverne' shadow=on", K::Text,
       [](Command& c) {
         c.textX = c.textY = 99;
         c.textXPercent = c.textYPercent = true;
         c.textString = "Pictaverne";
         c.textShadowOverride = 1;
       }},
      {"TEXT 10 20.5 \"Hello world\" size=30 color=#FF0000 font=Georgia style=bold SHADOW=off", K::Text,
       [](Command& c) {
         c.textX = 10;
         c.textY = 20.5f;
         c.textString = "Hello world";
         c.textSizeOverride = 30;
         c.textColorOverride = 0xFFFF0000;
         c.textFontOverride = "Georgia";
         c.textStyleOverride = "bold";
         c.textShadowOverride = 0;
       }},
      // Later options win, an invalid colour is skipped, unknown keys and bare words are ignored.
      {"TEXT 1 2 x color=red size=abc shadow=yes bare other=1 color=#112233 size=3 color=zzz", K::Text,
       [](Command& c) {
         c.textX = 1;
         c.textY = 2;
         c.textString = "x";
         c.textColorOverride = 0xFF112233;
         c.textSizeOverride = 3;
         c.textShadowOverride = 0;
       }},
      {"TEXT 5 5 '' font='Times' STYLE=\"italic\"", K::Text,
       [](Command& c) {
         c.textX = c.textY = 5;
         c.textFontOverride = "Times";
         c.textStyleOverride = "italic";
       }},
      {"TEXT 12,5% 7,25 x size=10,5", K::Text,
       [](Command& c) {
         c.textX = 12.5f;
         c.textXPercent = true;
         c.textY = 7.25f;
         c.textString = "x";
         c.textSizeOverride = 10.5f;
       },
       ','},
      {"FONT \"Times New Roman\" 36 italic", K::Font,
       [](Command& c) {
         c.fontName = "Times New Roman";
         c.fontSize = 36;
         c.fontStyleName = "italic";
       }},
      {"FONT Arial abc", K::Font,
       [](Command& c) {
         c.fontName = "Arial";
         c.fontSize = 24;
       }},
      {"FONT Georgia 24 italic #AAFFFFFF", K::Font,
       [](Command& c) {
         c.fontName = "Georgia";
         c.fontSize = 24;
         c.fontStyleName = "italic";
         c.fontColor = 0xAAFFFFFF;
       }},
      {"RESIZE 50% 50%", K::Resize,
       [](Command& c) {
         c.resizeW = c.resizeH = 50;
         c.resizeWPercent = c.resizeHPercent = true;
       }},
      {"RESIZE 1920 1080.5", K::Resize,
       [](Command& c) {
         c.resizeW = 1920;
         c.resizeH = 1080.5f;
       }},
      {"LUT_FILE \"C:\\My LUTs\\Film.cube\"", K::LutFile, [](Command& c) { c.lutFilePath = "C:\\My LUTs\\Film.cube"; }},
      {"LUT_FILE /home/me/My  LUTs/a b.cube", K::LutFile,
       [](Command& c) { c.lutFilePath = "/home/me/My LUTs/a b.cube"; }},
      {"LUT_FILE '\"x y\"'", K::LutFile, [](Command& c) { c.lutFilePath = "x y"; }},
      {"LUT_FILE ' padded' end", K::LutFile, [](Command& c) { c.lutFilePath = "padded end"; }},
      {"LUT_EMBEDDED", K::LutEmbedded, nullptr},
      {"LUT_EMBEDDED Kodak  Film 2", K::LutEmbedded, [](Command& c) { c.lutEmbeddedName = "Kodak Film 2"; }},
      {"LUT_EMBEDDED ' padded '", K::LutEmbedded, [](Command& c) { c.lutEmbeddedName = "padded"; }},
  });
}

TEST(ScriptMessages, EveryMessageWithItsLineDroppedOrKept) {
  struct Case {
    const char* line;
    Strings errors;
    bool kept;
    char separator = '.';
  };
  const Case cases[] = {
      {"FOO 1 2", {"Line 1: Unknown command \"FOO\""}, false},
      {"Effect\t100 1 2 3 4 5", {"Line 1: Unknown command \"Effect\t100\""}, false},
      {"'' x", {"Line 1: Unknown command \"\""}, false},
      {"EFFECT 100 1 2 3 4", {"Line 1: EFFECT requires 6 arguments (id P1 P2 P3 P4 P5)"}, false},
      {"EFFECT -1 1 2 3 4 5", {"Line 1: Unknown effect \"-1\""}, false},
      {"EFFECT Nope 1 2 3 4 5", {"Line 1: Unknown effect \"Nope\""}, false},
      {"EFFECT 'Comic print' 1 2 3 4 5", {"Line 1: Unknown effect \"Comic print\""}, false},
      {"EFFECT 2147483648 1 2 3 4 5", {"Line 1: Unknown effect \"2147483648\""}, false},
      {"SAVE", {"Line 1: SAVE requires a slot name"}, false},
      {"LOAD", {"Line 1: LOAD requires a slot name"}, false},
      {"BLEND s", {"Line 1: BLEND requires at least slot and opacity"}, false},
      {"FRAME brushstrokes 20 red", {"Line 1: Invalid color or option \"red\""}, true},
      {"FRAME brushstrokes 20 #FFFFFF size=3", {"Line 1: Unknown option \"size=3\""}, true},
      {"FRAME brushstrokes 20 red size=3",
       {"Line 1: Invalid color or option \"red\"", "Line 1: Unknown option \"size=3\""},
       true},
      {"FRAME 20 #FFF", {"Line 1: Invalid hex color \"#FFF\""}, true},
      {"FRAME #1 20 'not hex'", {"Line 1: Invalid hex color \"not hex\""}, true},
      {"FONT Arial 12 bold white", {"Line 1: Invalid hex color \"white\""}, true},
      {"TEXT 1 2", {"Line 1: TEXT requires at least x, y, and a string"}, false},
      {"FONT Arial", {"Line 1: FONT requires at least name and size"}, false},
      {"RESIZE 100", {"Line 1: RESIZE requires width and height"}, false},
      {"RESIZE 0 100", {"Line 1: RESIZE dimensions must be positive"}, false},
      {"RESIZE 100 -5%", {"Line 1: RESIZE dimensions must be positive"}, false},
      {"RESIZE abc 100", {"Line 1: RESIZE dimensions must be positive"}, false},
      {"RESIZE 50.5% 50%", {"Line 1: RESIZE dimensions must be positive"}, false, ','},
      {"LUT_FILE", {"Line 1: LUT_FILE requires a file path"}, false},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseScript({c.line}, c.separator);
    EXPECT_EQ(r.errors, c.errors) << c.line;
    EXPECT_FALSE(r.ok()) << c.line;
    EXPECT_EQ(r.commands.size(), c.kept ? 1u : 0u) << c.line;
  }
}

TEST(ScriptMessages, AKeptLineCarriesTheInitialValueForItsBadArgument) {
  const ParseResult r = parseScript({"FRAME brushstrokes 20 red brush=70", "FONT Arial 12 bold white"}, '.');
  ASSERT_EQ(r.commands.size(), 2u);
  EXPECT_EQ(r.commands[0].frameSize, 20);
  EXPECT_EQ(r.commands[0].frameColor, 0u);
  EXPECT_EQ(r.commands[0].frameBrushSize, 70);
  EXPECT_EQ(r.commands[1].fontColor, 0u);
  EXPECT_EQ(r.commands[1].fontStyleName, "bold");
}

TEST(ScriptText, EveryLineIsCountedWhateverItsEnding) {
  struct Case {
    const char* text;
    std::vector<int> commandLines;
    Strings errors;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"  \n# only comments\n\t\n   # indented\n", {}, {}},
      {"\n# comment\nBOGUS\n", {}, {"Line 3: Unknown command \"BOGUS\""}},
      {"RESET\r\n\r\nBOGUS\r\nSWAP", {1, 4}, {"Line 3: Unknown command \"BOGUS\""}},
      {"RESET\rBOGUS\rSWAP\r", {1, 3}, {"Line 2: Unknown command \"BOGUS\""}},
      {"RESET\n\r\n\rSWAP\r\nx", {1, 4}, {"Line 5: Unknown command \"x\""}},
      {"\xEF\xBB\xBFRESET\nBOGUS", {1}, {"Line 2: Unknown command \"BOGUS\""}},
      {"RESET\n\xEF\xBB\xBFSWAP", {1}, {"Line 2: Unknown command \"\xEF\xBB\xBFSWAP\""}},  // only a leading mark
      {"RESET # comment", {1}, {}},  // "#" after a command is an ordinary argument
      {"SAVE\nEFFECT x 1 2 3 4 5\nSWAP\nLOAD\n\nRESIZE 0 0",
       {3},
       {"Line 1: SAVE requires a slot name", "Line 2: Unknown effect \"x\"", "Line 4: LOAD requires a slot name",
        "Line 6: RESIZE dimensions must be positive"}},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseScriptText(c.text, '.');
    std::vector<int> lines;
    for (const Command& command : r.commands) lines.push_back(command.lineNumber);
    EXPECT_EQ(lines, c.commandLines) << c.text;
    EXPECT_EQ(r.errors, c.errors) << c.text;
  }
}

TEST(ScriptText, TheEditorsExampleScriptParses) {
  const char* const kExample =
      "# Pictaverne Example Script\n# Lines starting with # are comments\n####################################\n"
      "\n#Start from the source image\nRESET\nEFFECT Watercolor 30 40 40 100 20\nSAVE myslot\nRESET\n"
      "EFFECT Watercolor2 90 20 55 20 55\nBLEND myslot 50\nSAVE myslot\nRESET\nNOCLEAR\n"
      "EFFECT WatercolorSplashes 10 70 10 50 80\nBLEND myslot 70\nEFFECT Adjustments 55 52 55 15 52\n"
      "FONT Georgia 24 italic #AAFFFFFF\nTEXT 99% 99% 'Pictaverne' shadow=on\nFRAME brushstrokes 20 #FFFFFFFF\n"
      "TEXTURE #2 30 1\n";
  const ParseResult r = parseScriptText(kExample, ',');
  ASSERT_TRUE(r.ok()) << r.errors.front();
  using K = CommandKind;
  const std::vector<K> kinds = {K::Reset, K::Effect, K::Save,  K::Reset,  K::Effect, K::Blend, K::Save,  K::Reset,
                                K::Clear, K::Effect, K::Blend, K::Effect, K::Font,   K::Text,  K::Frame, K::Texture};
  ASSERT_EQ(r.commands.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(r.commands[i].kind, kinds[i]) << i;
    EXPECT_EQ(r.commands[i].lineNumber, int(i) + 6) << i;
  }
  EXPECT_EQ(r.commands[9].effectNumber, 303);
  EXPECT_EQ(r.commands[11].effectNumber, 401);
  EXPECT_EQ(r.commands[14].frameColor, 0xFFFFFFFFu);
}

TEST(ScriptEffects, NamesComeFromTheDescriptors) {
  struct Row {
    int number;
    const char* displayName;
    const char* identifier;
  };
  const Row rows[] = {
      {100, "Pencil Sketch 1", "PencilSketch1"},
      {101, "Pencil Sketch 2", "PencilSketch2"},
      {102, "Pencil Sketch 3", "PencilSketch3"},
      {200, "Black & White", "BlackAndWhite"},
      {201, "Stippling", "Stippling"},
      {202, "Felt-tip pen", "FeltTipPen"},
      {300, "Watercolor", "Watercolor"},
      {301, "Watercolor 2", "Watercolor2"},
      {302, "Oil Pastel", "OilPastel"},
      {303, "Watercolor splashes", "WatercolorSplashes"},
      {304, "Impasto brushstrokes", "ImpastoBrushstrokes"},
      {305, "Brushstrokes 2", "Brushstrokes2"},
      {306, "Smooth painting", "SmoothPainting"},
      {307, "Stochastic Painting", "StochasticPainting"},
      {400, "Orton filter", "OrtonFilter"},
      {401, "Adjustments", "Adjustments"},
      {402, "Vintage / Sepia", "VintageSepia"},
      {403, "Retro film", "RetroFilm"},
      {404, "LUTs", "LUTs"},
      {500, "Mosaic", "Mosaic"},
      {501, "Cartoon", "Cartoon"},
      {502, "Circles", "Circles"},
      {503, "Triangles", "Triangles"},
  };
  size_t named = 0;
  for (const engine::EffectDescriptor* d : effects::allEffects()) named += d->scriptId != nullptr;
  EXPECT_EQ(named, std::size(rows));

  auto lower = [](std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (const Row& row : rows) {
    const engine::EffectDescriptor* d = effects::findEffect(row.number);
    ASSERT_NE(d, nullptr) << row.number;
    ASSERT_NE(d->scriptId, nullptr) << row.number;
    EXPECT_STREQ(d->scriptId, row.identifier);
    EXPECT_STREQ(d->name, row.displayName);
    EXPECT_EQ(scriptEffectDisplayName(row.number), row.displayName);
    EXPECT_EQ(resolveEffectId(row.identifier), row.number) << row.identifier;
    EXPECT_EQ(resolveEffectId(lower(row.identifier)), row.number) << row.identifier;
    EXPECT_EQ(resolveEffectId(lower(row.displayName)), row.number) << row.displayName;
  }

  // Number-only effects, and names that are no effect's.
  EXPECT_EQ(scriptEffectDisplayName(203), "Effect 203");
  EXPECT_EQ(scriptEffectDisplayName(204), "Effect 204");
  EXPECT_EQ(scriptEffectDisplayName(-7), "Effect -7");
  const std::pair<const char*, int> tokens[] = {
      {"204", 204},
      {"-1", -1},
      {"Crosshatch", -1},
      {"Comic print", -1},
      {"Brushstrokes Frame", -1},
      {"", -1},
      {" watercolor\t", 300},
      {"Watercolor 3", -1},
      {"$12D", 301},
  };
  for (const auto& [token, number] : tokens) EXPECT_EQ(resolveEffectId(token), number) << token;
}

TEST(ScriptValues, TheUserSeparatorIsTheLocalesPointOrComma) {
  char expected = '.';
  try {
    if (std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point() == ',') expected = ',';
  } catch (...) {
  }
  EXPECT_EQ(userDecimalSeparator(), expected);
}

}  // namespace
}  // namespace script
