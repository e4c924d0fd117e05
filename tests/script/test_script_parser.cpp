/*
 * Exercises the script parser from the smallest step to the largest: splitting a line into tokens,
 * reading single values, turning one line into a typed command, reporting messages, and parsing a
 * whole text with its line numbers. Tables pair inputs with expected results. Lines that parse
 * without a message go through expectLines, which compares the parser's command with one that made
 * builds from the struct's defaults. Lines with messages have their own table, because some are
 * dropped and others are kept. The last tests tie effect names to the descriptors and the decimal
 * separator to the user's locale.
 */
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
#include <string_view>
#include <type_traits>
#include <vector>

#include "effects/effect_table.h"
#include "script/script_commands.h"

namespace script {

// Failures print the command's keyword and line instead of its bytes.
void PrintTo(const Command& c, std::ostream* os) {
  *os << "{" << (c.row ? c.row->keyword : "?") << " on line " << c.lineNumber << ", arguments of kind "
      << c.args.index() << "}";
}

namespace {

using Strings = std::vector<std::string>;

// A quote has its special meaning at the start of a token, where it runs to the same quote
// character or to the end of the line. An empty pair yields an empty token, so arguments can be
// blank without shifting those after them. Blanks and control characters at both ends of the line
// are dropped, while those between visible characters stay in their token.
TEST(ScriptTokens, OnlySpacesSeparateAndQuotesFollowTheirOwnRules) {
  struct Case {
    const char* line;
    Strings tokens;
  };
  // The row with control characters is split into two literals because a hex escape takes in every
  // hex digit that follows it: written as one, "\x1Fa" would be a single escape. In that row the
  // leading 0x01 and 0x1F and the final 0x1B vanish, but 0x7F stays at the end of the first token.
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
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed line
  // tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(tokenizeScriptLine(c.line), c.tokens) << c.line;
}

// Decimal text must fit a signed 32-bit int, while hexadecimal text is limited by its digit count
// and then reinterpreted as signed. "$80000000" therefore becomes INT_MIN, and negating it for
// "-$80000000" gives INT_MIN again. "$00000000F" fails for its nine digits even though its value
// is only 15. Surrounding blanks are an error here, unlike in parseScriptNumber.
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

// The separator is passed in, so "1,5" is 1.5 for a comma user and no number for a point user.
// There is no fallback to the other character, no digit grouping and no exponent. Blanks at the
// ends are accepted, and digits may be missing on one side of the separator but not on both.
TEST(ScriptValues, NumbersUseTheGivenDecimalSeparatorOnly) {
  struct Case {
    const char* text;
    char separator;
    std::optional<float> value;
  };
  // The floats are compared exactly, so the parser has to arrive at the same float as the compiler
  // does for the literal, even for 0.1 or for more digits than a float holds. The range ends
  // differ: a value too large gives no result, while one too small becomes 0.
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

// The percent flag depends on the final sign alone and is set even when the number before it
// cannot be read. "50%%" loses one sign, leaving "50%", which is no number, so the result is 0
// with the flag set. An unreadable number is reported as 0, which is how "RESIZE abc 100" ends up
// failing the test for positive dimensions.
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

// Colours are stored as alpha, red, green, blue from the highest byte down. Six digits get the
// alpha FF, so "#F03510" becomes 0xFFF03510, and eight digits carry their own alpha. The prefix
// "#" or "$" may be left out, but no other digit count is accepted, so the short form "#FFF"
// fails.
TEST(ScriptValues, ColorsAreSixOrEightHexDigitsAndFailuresLeaveTheColorAlone) {
  // Differs from every colour expected below, so a successful row cannot pass by leaving the
  // variable as it was.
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
    // Set afresh for each row, otherwise a colour written by an earlier row would hide or fake a
    // change in this one.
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
  // The split is at the first "=", so "a=b=c" gives the value "b=c". The key is raised to upper
  // case and the value keeps its case. One pair of enclosing quotes is removed if both ends match,
  // which is why the lone quote in "k='" remains. Without any "=" the whole token is the value and
  // the key is empty, so a bare word matches no named option.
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

  // Case is ignored but blanks are not: "soft light" is no mode name. Any word that is not
  // recognised gives SrcOver, the same as "normal", so callers cannot tell a misspelling from a
  // plain blend.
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

  // An unknown word such as "bold italic" gives the same style as "regular" and is not reported.
  const std::pair<const char*, engine::FontStyle> styles[] = {
      {"bold", {700, 5, false}},    {"Italic", {400, 5, true}},       {"BOLDITALIC", {700, 5, true}},
      {"regular", {400, 5, false}}, {"bold italic", {400, 5, false}},
  };
  for (const auto& [word, style] : styles) EXPECT_EQ(parseFontStyle(word), style) << word;
}

// One line that parses without a message into one command, expected on line 1.
struct LineCase {
  const char* line;
  Command expected;
  // Last and with a default, so that a row may leave it out and only rows written for a comma user
  // need to name it.
  char separator = '.';
};

// The command of type T as `set` changes its defaults.
template <typename T>
Command made(void (*set)(T&) = nullptr) {
  // Starts from the struct's own initial values, so a row lists just the fields its line changes.
  // Changing a default in the command struct therefore changes what these rows expect.
  T args;
  // The setter is a plain function pointer, to which lambdas without captures convert. Null means
  // that the line is expected to leave every default in place.
  if (set) set(args);
  // Has to run after the setter, because the lookup uses the number the setter chose. The
  // compile-time test lets the other command types do without these two members.
  if constexpr (std::is_same_v<T, EffectCommand>) args.effect = effects::findEffect(args.effectNumber);
  return Command{1, std::move(args)};
}

void expectLines(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    const ParseResult r = parseScript({c.line}, c.separator);
    // ASSERT is needed because the next steps read the front of the list, which is undefined when
    // it is empty. The message reads errors.front() only when the check fails. A failed ASSERT
    // returns from this helper, so later rows of the same table are not run.
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.errors.front();
    ASSERT_EQ(r.commands.size(), 1u) << c.line;
    EXPECT_EQ(r.commands.front(), c.expected) << c.line;
  }
}

TEST(ScriptLines, EffectsSlotsAndBlends) {
  // Keywords ignore case, slot names are folded to lower case so that SAVE and LOAD agree, and
  // surplus arguments are ignored. The effect may be given by number, identifier or display name,
  // and numbers such as 0 and 9999 are accepted as they are.
  expectLines({
      {"EFFECT 100 1 2 3 4 5", made<EffectCommand>([](EffectCommand& c) {
         c.effectNumber = 100;
         c.values = {1, 2, 3, 4, 5};
       })},
      {"effect watercolor 30 40 40 100 20", made<EffectCommand>([](EffectCommand& c) {
         c.effectNumber = 300;
         c.values = {30, 40, 40, 100, 20};
       })},
      {"EFFECT 'Watercolor splashes' 1 2 3 4 5", made<EffectCommand>([](EffectCommand& c) {
         c.effectNumber = 303;
         c.values = {1, 2, 3, 4, 5};
       })},
      {"EFFECT \"black & WHITE\" a b 1.5 '' 7", made<EffectCommand>([](EffectCommand& c) {
         c.effectNumber = 200;
         // The other four values stay 0, because "a", "b", "1.5" and the empty token are not
         // integers. A bad effect value causes no message.
         c.values[4] = 7;
       })},
      {"EFFECT 204 0 0 0 0 0 99", made<EffectCommand>([](EffectCommand& c) { c.effectNumber = 204; })},
      {"EFFECT 0 0 0 0 0 0", made<EffectCommand>()},
      {"EFFECT 9999 -5 $10 0x10 2147483647 2147483648", made<EffectCommand>([](EffectCommand& c) {
         c.effectNumber = 9999;
         // Both hexadecimal forms of 10 give 16, and the last argument is one above INT_MAX, so it
         // cannot be read and becomes 0.
         c.values = {-5, 16, 16, INT_MAX, 0};
       })},
      {"EFFECT $12C 1 1 1 1 1", made<EffectCommand>([](EffectCommand& c) {
         // Hexadecimal 12C is 256 + 32 + 12 = 300, the number of Watercolor.
         c.effectNumber = 300;
         c.values = {1, 1, 1, 1, 1};
       })},
      {"SAVE MySlot", made<SaveCommand>([](SaveCommand& c) { c.slot = "myslot"; })},
      {"load MYSLOT extra", made<LoadCommand>([](LoadCommand& c) { c.slot = "myslot"; })},
      {"SAVE \xC3\x84Q", made<SaveCommand>([](SaveCommand& c) { c.slot = "\xC3\x84q"; })},  // only ASCII letters fold
      {"SAVE #slot", made<SaveCommand>([](SaveCommand& c) { c.slot = "#slot"; })},
      {"SWAP", made<SwapCommand>()},
      {"reset", made<ResetCommand>()},
      {"Enhance now", made<EnhanceCommand>()},
      {"BLEND Slot 150", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "slot";
         // Opacity is a percentage in the script and a fraction in the command. 150 would give 1.5
         // and is limited to 1.
         c.opacity = 1;
       })},
      {"BLEND s abc multiply", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         // An opacity that cannot be read becomes one half without a message. The row with -20 is
         // different: it is a valid number, and its result is the field's initial value.
         c.opacity = 0.5f;
         c.mode = gfx::Blend::Multiply;
       })},
      {"BLEND s -20 Screen", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         c.mode = gfx::Blend::Screen;
       })},
      {"BLEND s 25 normal", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         c.opacity = 0.25f;
       })},
      {"BLEND s 50.5 HardLight", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         // Written as the division by 100 the script value goes through, so that rounding is the
         // same on both sides of the comparison.
         c.opacity = 50.5f / 100;
         c.mode = gfx::Blend::HardLight;
       })},
      {"BLEND s 50,5", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         c.opacity = 50.5f / 100;
       }),
       ','},
      {"BLEND s 50.5", made<BlendCommand>([](BlendCommand& c) {
         c.slot = "s";
         // With a comma as separator "50.5" is no number, so this is the fallback of one half and
         // not a rounded 50.5 percent. The row above shows the same amount written for that
         // separator.
         c.opacity = 0.5f;
       }),
       ','},
      {"CLEAR", made<ClearCommand>([](ClearCommand& c) { c.on = true; })},
      {"noclear", made<ClearCommand>()},
      {"CONTOUR", made<ContourCommand>([](ContourCommand& c) { c.color = 0xFF000000; })},
      {"CONTOUR OFF #FF0000", made<ContourCommand>([](ContourCommand& c) { c.color = 0xFF000000; })},
      {"contour on", made<ContourCommand>([](ContourCommand& c) {
         c.on = true;
         // Opaque black stands in whenever no usable colour applies: none given, one that cannot
         // be read, or one after OFF, where it is ignored. Unlike FRAME and FONT, CONTOUR gives no
         // message for a bad colour.
         c.color = 0xFF000000;
       })},
      {"CONTOUR On #FF0000", made<ContourCommand>([](ContourCommand& c) {
         c.on = true;
         c.color = 0xFFFF0000;
       })},
      {"CONTOUR ON bad", made<ContourCommand>([](ContourCommand& c) {
         c.on = true;
         c.color = 0xFF000000;
       })},
  });
}

TEST(ScriptLines, TexturesAndFrames) {
  // An optional "#n" index comes first and the other arguments follow it. When the first token is
  // not taken as an index it counts as the next argument: in "TEXTURE #ff0000 5 2" it is read as
  // the strength, which fails and leaves the default, 5 becomes the scale and 2 is surplus.
  // Strength and scale are used together, so one of them alone changes nothing.
  expectLines({
      {"TEXTURE", made<TextureCommand>()},
      {"TEXTURE #2 30 1", made<TextureCommand>([](TextureCommand& c) {
         c.index = 2;
         c.strength = 30;
         c.scale = 1;
       })},
      {"TEXTURE 30", made<TextureCommand>()},  // a strength without a scale
      {"TEXTURE #2 30", made<TextureCommand>([](TextureCommand& c) { c.index = 2; })},
      {"texture 40 0.5", made<TextureCommand>([](TextureCommand& c) {
         c.strength = 40;
         c.scale = 0.5f;
       })},
      {"TEXTURE 40 0,5", made<TextureCommand>([](TextureCommand& c) {
         c.strength = 40;
         c.scale = 0.5f;
       }),
       ','},
      {"TEXTURE #x 40 abc", made<TextureCommand>([](TextureCommand& c) {
         // "#x" is still taken as the index position, so 40 remains the strength. Its number
         // cannot be read, which gives -1, and "abc" leaves the scale at its default.
         c.index = -1;
         c.strength = 40;
       })},
      {"TEXTURE #ff0000 5 2", made<TextureCommand>([](TextureCommand& c) { c.scale = 5; })},  // "#FF..." is no index
      {"TEXTURE # 5 2", made<TextureCommand>([](TextureCommand& c) { c.scale = 5; })},
      {"FRAME", made<FrameCommand>()},
      {"FRAME #1 30 #FFFFFFFF", made<FrameCommand>([](FrameCommand& c) {
         c.index = 1;
         c.size = 30;
         c.color = ~0u;
       })},
      {"FRAME #ff0000", made<FrameCommand>()},
      {"FRAME 25 $80112233", made<FrameCommand>([](FrameCommand& c) {
         c.size = 25;
         c.color = 0x80112233;
       })},
      {"FRAME #0 x", made<FrameCommand>([](FrameCommand& c) { c.index = 0; })},
      {"FRAME brushstrokes 40 brush=80", made<FrameCommand>([](FrameCommand& c) {
         c.brushstrokes = true;
         c.size = 40;
         // In the brushstrokes form a colour and "brush=" options may follow the size, and the
         // colour can be left out.
         c.brushSize = 80;
       })},
      {"frame BrushStrokes", made<FrameCommand>([](FrameCommand& c) { c.brushstrokes = true; })},
      {"FRAME BRUSHSTROKES abc", made<FrameCommand>([](FrameCommand& c) {
         c.brushstrokes = true;
         // A size that is present but unreadable becomes 60, whereas the row with no size at all
         // keeps the initial value of the struct.
         c.size = 60;
       })},
      {"FRAME brushstrokes 20 #FFFFFFFF BRUSH=x", made<FrameCommand>([](FrameCommand& c) {
         c.brushstrokes = true;
         c.size = 20;
         c.color = ~0u;
       })},
      {"FRAME brushstrokes 20 Brush=7 brush=9", made<FrameCommand>([](FrameCommand& c) {
         c.brushstrokes = true;
         c.size = 20;
         // Options are applied from left to right, so 9 replaces 7.
         c.brushSize = 9;
       })},
  });
}

TEST(ScriptLines, TextFontsResizesAndColorTables) {
  // LUT_FILE and LUT_EMBEDDED join all their arguments with single blanks and trim the result. An
  // unquoted path with two blanks in a row thus loses one, while a quoted path keeps its inner
  // spacing. A path still in quotes after tokenizing loses that pair too: '"x y"' becomes "x y"
  // with quotes as a token and then plain x y.
  expectLines({
      {"TEXT 99% 99% 'Pictaverne' shadow=on", made<TextCommand>([](TextCommand& c) {
         c.x = c.y = 99;
         // The percent flag is kept beside the plain number 99. The parser does not turn it into
         // pixels or a fraction.
         c.xPercent = c.yPercent = true;
         c.text = "Pictaverne";
         c.shadow = 1;
       })},
      {"TEXT 10 20.5 \"Hello world\" size=30 color=#FF0000 font=Georgia style=bold SHADOW=off",
       made<TextCommand>([](TextCommand& c) {
         c.x = 10;
         c.y = 20.5f;
         c.text = "Hello world";
         c.size = 30;
         c.color = 0xFFFF0000;
         c.font = "Georgia";
         c.style = "bold";
         c.shadow = 0;
       })},
      // Later options win, an invalid colour is skipped, unknown keys and bare words are ignored.
      {"TEXT 1 2 x color=red size=abc shadow=yes bare other=1 color=#112233 size=3 color=zzz",
       made<TextCommand>([](TextCommand& c) {
         c.x = 1;
         c.y = 2;
         c.text = "x";
         c.color = 0xFF112233;
         c.size = 3;
         // Shadow is 1 for "on" and 0 for other words seen here, so "yes" switches it off. Without
         // the option the field keeps its initial value.
         c.shadow = 0;
       })},
      {"TEXT 5 5 '' font='Times' STYLE=\"italic\"", made<TextCommand>([](TextCommand& c) {
         c.x = c.y = 5;
         c.font = "Times";
         c.style = "italic";
       })},
      {"TEXT 12,5% 7,25 x size=10,5", made<TextCommand>([](TextCommand& c) {
         c.x = 12.5f;
         c.xPercent = true;
         c.y = 7.25f;
         c.text = "x";
         c.size = 10.5f;
       }),
       ','},
      {"FONT \"Times New Roman\" 36 italic", made<FontCommand>([](FontCommand& c) {
         c.name = "Times New Roman";
         c.size = 36;
         c.style = "italic";
       })},
      {"FONT Arial abc", made<FontCommand>([](FontCommand& c) {
         c.name = "Arial";
         // Replaces the unreadable size "abc" without a message, while a missing size drops the
         // line.
         c.size = 24;
       })},
      {"FONT Georgia 24 italic #AAFFFFFF", made<FontCommand>([](FontCommand& c) {
         c.name = "Georgia";
         c.size = 24;
         c.style = "italic";
         c.color = 0xAAFFFFFF;
       })},
      {"RESIZE 50% 50%", made<ResizeCommand>([](ResizeCommand& c) {
         c.width = c.height = 50;
         c.widthPercent = c.heightPercent = true;
       })},
      {"RESIZE 1920 1080.5", made<ResizeCommand>([](ResizeCommand& c) {
         c.width = 1920;
         c.height = 1080.5f;
       })},
      {"LUT_FILE \"C:\\My LUTs\\Film.cube\"",
       made<LutFileCommand>([](LutFileCommand& c) { c.path = "C:\\My LUTs\\Film.cube"; })},
      {"LUT_FILE /home/me/My  LUTs/a b.cube",
       made<LutFileCommand>([](LutFileCommand& c) { c.path = "/home/me/My LUTs/a b.cube"; })},
      {"LUT_FILE '\"x y\"'", made<LutFileCommand>([](LutFileCommand& c) { c.path = "x y"; })},
      {"LUT_FILE ' padded' end", made<LutFileCommand>([](LutFileCommand& c) { c.path = "padded end"; })},
      {"LUT_EMBEDDED", made<LutEmbeddedCommand>()},
      {"LUT_EMBEDDED Kodak  Film 2", made<LutEmbeddedCommand>([](LutEmbeddedCommand& c) { c.name = "Kodak Film 2"; })},
      {"LUT_EMBEDDED ' padded '", made<LutEmbeddedCommand>([](LutEmbeddedCommand& c) { c.name = "padded"; })},
  });
}

// Too few arguments, an unknown keyword or effect, and dimensions that are not positive drop the
// line. A bad colour or option only adds a message, and one line may add several, in the order of
// its tokens. Keywords are quoted as typed: "Effect\t100" is one unknown word because a tab does
// not separate tokens.
TEST(ScriptMessages, EveryMessageWithItsLineDroppedOrKept) {
  struct Case {
    const char* line;
    Strings errors;
    // Whether the line still yields a command despite its messages.
    bool kept;
    char separator = '.';
  };
  // "RESIZE 50.5% 50%" fails under a comma separator because 50.5 cannot be read and counts as 0.
  // "EFFECT 2147483648" does not fit an int and matches no name either, so it is reported as an
  // unknown effect.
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
    // Holds for kept lines as well: ok() speaks of messages, so a result that is not ok may still
    // contain commands.
    EXPECT_FALSE(r.ok()) << c.line;
    EXPECT_EQ(r.commands.size(), c.kept ? 1u : 0u) << c.line;
  }
}

// A bad argument does not end the parsing of its line: "brush=70" after the bad colour "red" is
// still applied.
TEST(ScriptMessages, AKeptLineCarriesTheInitialValueForItsBadArgument) {
  const ParseResult r = parseScript({"FRAME brushstrokes 20 red brush=70", "FONT Arial 12 bold white"}, '.');
  // Must stop the test on failure, because the lines below index both commands.
  ASSERT_EQ(r.commands.size(), 2u);
  const FrameCommand& frame = r.commands[0].as<FrameCommand>();
  EXPECT_EQ(frame.size, 20);
  EXPECT_EQ(frame.color, 0u);
  EXPECT_EQ(frame.brushSize, 70);
  EXPECT_EQ(r.commands[1].as<FontCommand>().color, 0u);
  EXPECT_EQ(r.commands[1].as<FontCommand>().style, "bold");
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
    // Only the line numbers are compared here, which shows both how many commands were kept and
    // where each one came from.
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
  // Parsed with a comma on purpose of coverage: the example contains no decimal fractions, so it
  // has to work for users of either separator.
  const ParseResult r = parseScriptText(kExample, ',');
  ASSERT_TRUE(r.ok()) << r.errors.front();
  const std::vector<std::string_view> keywords = {"RESET", "EFFECT", "SAVE",    "RESET",  "EFFECT", "BLEND",
                                                  "SAVE",  "RESET",  "NOCLEAR", "EFFECT", "BLEND",  "EFFECT",
                                                  "FONT",  "TEXT",   "FRAME",   "TEXTURE"};
  ASSERT_EQ(r.commands.size(), keywords.size());
  for (size_t i = 0; i < keywords.size(); ++i) {
    EXPECT_EQ(r.commands[i].row->keyword, keywords[i]) << i;
    EXPECT_EQ(r.commands[i].lineNumber, int(i) + 6) << i;
  }
  EXPECT_EQ(r.commands[9].as<EffectCommand>().effectNumber, 303);
  EXPECT_EQ(r.commands[11].as<EffectCommand>().effectNumber, 401);
  EXPECT_EQ(r.commands[14].as<FrameCommand>().color, 0xFFFFFFFFu);
}

TEST(ScriptEffects, NamesComeFromTheDescriptors) {
  struct Row {
    int number;
    const char* displayName;
    const char* identifier;
  };
  // The identifiers are what saved scripts contain, so renaming one in a descriptor makes existing
  // scripts fail with an unknown effect.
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
  // Counts the descriptors that have a script identifier. Giving one to a further effect fails
  // here until the table has a row for it, which the loop below could not notice by itself.
  size_t named = 0;
  for (const engine::EffectDescriptor* d : effects::allEffects()) named += d->scriptId != nullptr;
  EXPECT_EQ(named, std::size(rows));

  auto lower = [](std::string s) {
    // The cast is required because tolower is undefined for negative values other than EOF, and
    // char may be signed.
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (const Row& row : rows) {
    const engine::EffectDescriptor* d = effects::findEffect(row.number);
    // Both null checks end the test before the pointers are used below.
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
  // Effects without a script name get "Effect" and their number, and so does a number such as -7
  // that no script line would accept.
  EXPECT_EQ(scriptEffectDisplayName(204), "Effect 204");
  EXPECT_EQ(scriptEffectDisplayName(-7), "Effect -7");
  // A non-negative integer is returned as it is, named or not, while other text is trimmed and has
  // to match a name as a whole. "$12D" is 256 + 32 + 13 = 301. The failure value is -1, so the
  // token "-1" is indistinguishable from an unknown name.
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
    // A locale whose decimal point is neither a point nor a comma is expected to give a point. The
    // constructor throws when the environment names a locale the system lacks, and the empty
    // handler then leaves the point in place.
    if (std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point() == ',') expected = ',';
  } catch (...) {
  }
  EXPECT_EQ(userDecimalSeparator(), expected);
}

}  // namespace
}  // namespace script
