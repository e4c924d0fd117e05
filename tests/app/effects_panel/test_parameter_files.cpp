// Parameter files: the writer's exact bytes, the reader's rules, and saves that must not lose a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "app/effects_panel/parameter_files.h"
#include "effects/effect_table.h"
#include "tests/app/file_test_util.h"
#include "tests/rtl/unusual_files.h"

using namespace app;
using apptest::TempDir;

namespace {

// Every entry distinct, with negative values, captions holding '=' and some empty captions.
SliderTable filledTable() {
  // The number n is unique because positions stay below 100 and k below 10, so a value or caption
  // landing in the wrong slot shows up in a comparison. For c=3, i=5, k=0, n is 3050, not a
  // multiple of 3, giving 3050000; k=1 gives 3051 and so -3051. The largest n is 9194, so n * 1000
  // stays well inside int.
  SliderTable t;
  for (int c = 0; c < SliderTable::kGroups; ++c)
    for (int i = 0; i < SliderTable::kPositions; ++i)
      for (int k = 0; k < 5; ++k) {
        const int n = (c * 100 + i) * 10 + k;
        t.at(c, i).value[size_t(k)] = (n % 3 == 0 ? -n : n * 1000);
        t.at(c, i).name[size_t(k)] = (k == 4) ? std::string() : "Cap " + std::to_string(n) + " a=b == c";
      }
  return t;
}

// Searching resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: find would then match at each position
// and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

TEST(ParameterFiles, RoundTripKeepsAll200Entries) {
  const SliderTable original = filledTable();
  TempDir dir;
  const auto file = dir / "all.pvp";
  std::string error;
  ASSERT_TRUE(saveParamsFile(original, file, &error)) << error;
  // Loading goes into a fresh table, so equality with the original can come only from what the
  // file held.
  SliderTable loaded;
  ASSERT_TRUE(loadParamsFile(loaded, file, &error)) << error;
  EXPECT_TRUE(loaded == original);
  EXPECT_EQ(apptest::readAll(file), writeParamsText(original));
}

TEST(ParameterFiles, WriterBytes) {
  SliderTable t;
  t.at(3, 5).name = {"Size", "", "Den=sity", "", ""};
  t.at(3, 5).value = {15, -7, 0, 100, 2147483647};
  const std::string text = writeParamsText(t);

  // The three BOM bytes are hex escapes, which run on for as long as hex digits follow. Here '#'
  // ends the last one; text starting with a letter from A to F would need a split literal.
  const std::string head =
      "\xEF\xBB\xBF# Pictaverne Parameters File\r\n# Format: [Effect_Category_Index]\r\n\r\n"
      "[Effect_0_0]\r\nName1=\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The blank line before the section and the next header after it are part of the search, so an
  // extra, missing or reordered line inside the section fails the check.
  EXPECT_NE(text.find("\r\n\r\n[Effect_3_5]\r\nName1=Size\r\nName2=\r\nName3=Den=sity\r\nName4=\r\nName5=\r\n"
                      "Value1=15\r\nValue2=-7\r\nValue3=0\r\nValue4=100\r\nValue5=2147483647\r\n\r\n[Effect_3_6]\r\n"),
            std::string::npos);
  const std::string tail =
      "[Effect_9_19]\r\nName1=\r\nName2=\r\nName3=\r\nName4=\r\nName5=\r\n"
      "Value1=0\r\nValue2=0\r\nValue3=0\r\nValue4=0\r\nValue5=0\r\n\r\n";
  // Without this stop, a text shorter than the tail would make the unsigned subtraction wrap and
  // substr throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // 2403 lines, each ending in CR LF, and no other line break anywhere.
  size_t crlf = 0, cr = 0, lf = 0;
  // The total is 3 opening lines (two comments and a blank) plus 200 sections of 12 lines: header,
  // five names, five values and a blank. Equal counts of pairs, CRs and LFs mean that neither
  // character occurs outside a pair.
  for (size_t p = 0; p < text.size(); ++p) {
    cr += text[p] == '\r';
    lf += text[p] == '\n';
    crlf += text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n';
  }
  EXPECT_EQ(crlf, 2403u);
  EXPECT_EQ(cr, 2403u);
  EXPECT_EQ(lf, 2403u);
  // Sections in file order: category outer, index inner.
  EXPECT_LT(text.find("[Effect_0_19]"), text.find("[Effect_1_0]"));
  size_t headers = 0;
  // The leading line break keeps the "[Effect_Category_Index]" in the format comment out of the
  // count, since that one stands in mid-line.
  for (size_t p = 0; (p = text.find("\r\n[Effect_", p)) != std::string::npos; ++p) ++headers;
  EXPECT_EQ(headers, 200u);
}

// Starts from a table of known contents, reads the text, and expects only `change` to have happened.
struct ReaderCase {
  const char* name;
  std::string text;
  // Applied to a copy of the starting table to build the expected result; the reader never sees
  // it.
  std::function<void(SliderTable&)> change;
};

TEST(ParameterFiles, ReaderRules) {
  const auto nothing = [](SliderTable&) {};
  const std::string written = writeParamsText(filledTable());
  const auto asWritten = [](SliderTable& t) { t = filledTable(); };
  // Dropping three bytes removes the BOM. The blank line after the comments stays, so this text
  // still begins with an empty line.
  const std::string plain = replaceAll(replaceAll(written.substr(3), "# Pictaverne Parameters File\r\n", ""),
                                       "# Format: [Effect_Category_Index]\r\n", "");
  // Headers fall into two groups. One shaped like an effect header with unusable parts, such as
  // [Effect_3_25] or [Effect_a_1], ends the current section, and the keys after it are dropped. A
  // line such as [Other] or [Effect_1_2_3] leaves the current section in force, so a following
  // Value1 still reaches entry 3, 5.
  const std::vector<ReaderCase> cases = {
      {"index out of range ignores the section", "[Effect_3_25]\r\nValue1=7\r\nName1=x\r\n", nothing},
      {"category out of range", "[Effect_10_0]\nValue1=7\n[Effect_-1_0]\nValue1=7\n", nothing},
      {"out-of-range header ends the previous section", "[Effect_3_5]\nValue1=1\n[Effect_3_25]\nValue2=2\n",
       [](SliderTable& t) { t.at(3, 5).value[0] = 1; }},
      {"letters give 0", "[Effect_3_5]\r\nValue1=abc\r\n", [](SliderTable& t) { t.at(3, 5).value[0] = 0; }},
      {"no clamping", "[Effect_3_5]\r\nValue1=150\r\nValue2=-3\r\n",
       [](SliderTable& t) { t.at(3, 5).value[0] = 150, t.at(3, 5).value[1] = -3; }},
      {"hex after $ and 0x", "[Effect_3_5]\nValue1=$1F\nValue2=0x1F\nValue3=-$10\n",
       [](SliderTable& t) { t.at(3, 5).value[0] = 31, t.at(3, 5).value[1] = 31, t.at(3, 5).value[2] = -16; }},
      {"32-bit limits", "[Effect_3_5]\nValue1=2147483648\nValue2=-2147483648\nValue3=12abc\nValue4=\n",
       [](SliderTable& t) {
         // A value that does not parse is stored as 0 instead of leaving the old one: 2147483648
         // is one too large, 12abc is not read as 12, and an empty value counts as well. Value5 is
         // absent from the text, so it keeps what the table had.
         t.at(3, 5).value = {0, INT_MIN, 0, 0, t.at(3, 5).value[4]};
       }},
      {"keys are case-sensitive", "[Effect_3_5]\nvalue1=9\nNAME1=x\nValue6=9\nName0=x\n", nothing},
      {"blanks around key, '=' and caption", "[Effect_3_5]\n   Name2   =   Caption here  \t\n\tValue2 =  42 \n",
       [](SliderTable& t) { t.at(3, 5).name[1] = "Caption here", t.at(3, 5).value[1] = 42; }},
      {"first '=' splits, empty caption", "[Effect_0_1]\nName1=a = b=c\nName2=\n=5\nValue1\n",
       [](SliderTable& t) { t.at(0, 1).name[0] = "a = b=c", t.at(0, 1).name[1] = ""; }},
      {"keys before the first header", "\xEF\xBB\xBFValue1=5\nName1=x\n[Effect_0_0]\nValue2=6\n",
       [](SliderTable& t) { t.at(0, 0).value[1] = 6; }},
      {"only Value3 of 305", "[Effect_3_5]\r\nValue3=77\r\n", [](SliderTable& t) { t.at(3, 5).value[2] = 77; }},
      {"last value wins across repeated sections",
       "[Effect_3_5]\nValue1=1\n[Effect_0_0]\nValue1=2\n[Effect_3_5]\nValue1=3\n",
       [](SliderTable& t) { t.at(3, 5).value[0] = 3, t.at(0, 0).value[0] = 2; }},
      {"comments and other bracketed lines keep the section",
       "[Effect_3_5]\n# Value1=1\n[Other]\n[Effect_1_2_3]\nValue1=4\n",
       [](SliderTable& t) { t.at(3, 5).value[0] = 4; }},
      {"header with parts that are no numbers: keys go nowhere", "[Effect_3_5]\n[Effect_a_1]\nValue1=4\n", nothing},
      {"header with blanks around it", "  [Effect_9_19]  \nValue5=5\n",
       [](SliderTable& t) { t.at(9, 19).value[4] = 5; }},
      {"whole file", written, asWritten},
      {"no BOM, no comments", plain, asWritten},
      {"LF only", replaceAll(written, "\r\n", "\n"), asWritten},
      {"CR only", replaceAll(written, "\r\n", "\r"), asWritten},
  };
  SliderTable base;
  base.loadDefaults();
  // Nonzero values and filled captions make unwanted writes and wanted clearing visible. A
  // Value1=5 before the first header would turn 11 into 5, and an empty Name2= has to erase "n2".
  base.at(0, 0).value = {11, 12, 13, 14, 15};
  base.at(0, 1).name = {"n1", "n2", "n3", "n4", "n5"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both copies start equal, so a stray write to an entry the case does not mention also fails
    // the comparison.
    SliderTable actual = base, expected = base;
    readParamsText(actual, c.text);
    c.change(expected);
    EXPECT_TRUE(actual == expected);
  }
}

TEST(ParameterFiles, IntegerSyntax) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Decimal input must fit a signed 32-bit int, while hex may fill all 32 bits: $FFFFFFFF becomes
  // -1, and $100000000 is refused for needing a 33rd. A sign goes before the prefix, so -0x10 is
  // -16 but 0x-5 fails. Blanks are accepted in front but not behind.
  const Case cases[] = {
      {"0", true, 0},
      {"  12", true, 12},
      {"+5", true, 5},
      {"-0", true, 0},
      {"0x1f", true, 31},
      {"0X1F", true, 31},
      {"$ff", true, 255},
      {"-0x10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"$100000000", false, 0},
      {"2147483648", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"- 5", false, 0},
      {"0x-5", false, 0},
      {"$G", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 12345, so a success that forgets to store its result is caught.
    int v = 12345;
    EXPECT_EQ(parseParamInt(c.text, v), c.ok);
    // After a refusal the output is deliberately left unchecked; callers should go by the return
    // value.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ParameterFiles, LoadFailuresChangeNothing) {
  TempDir dir;
  const SliderTable original = filledTable();
  SliderTable t = original;
  std::string error;
  // A missing file counts as success, so callers cannot tell from the result whether anything was
  // loaded.
  EXPECT_TRUE(loadParamsFile(t, dir / "missing.pvp", &error));  // silently nothing
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(t == original);

  std::filesystem::create_directory(dir / "folder.pvp");  // exists but cannot be read
  EXPECT_FALSE(loadParamsFile(t, dir / "folder.pvp", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(t == original);

  // Nor is a pipe (refused before it is opened) or a loop of links a missing file.
  const testing_support::NamedPipe pipe(dir / "pipe.pvp");
  // If the pipe had not been created, the load would meet a missing file and report success, so
  // the test stops here. Opening a pipe for reading normally waits for a writer, which is why the
  // refusal has to come first.
  ASSERT_TRUE(pipe.made());
  // The relative target is resolved from the link's own folder, so the link points to itself.
  std::filesystem::create_symlink("loop.pvp", dir / "loop.pvp");
  for (const auto& [name, reason] :
       {std::pair{"pipe.pvp", "it is a named pipe"}, std::pair{"loop.pvp", "too many levels of symbolic links"}}) {
    // Clearing first keeps a message from the previous load from satisfying the check below.
    error.clear();
    EXPECT_FALSE(loadParamsFile(t, dir / name, &error)) << name;
    EXPECT_NE(error.find(std::string(name) + "\": " + reason), std::string::npos) << error;
    EXPECT_TRUE(t == original);
  }
}

TEST(ParameterFiles, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const auto file = dir / "kept.pvp";
  const std::string old = "[Effect_0_0]\r\nValue1=1\r\n";
  apptest::writeAll(file, old);
  std::string error;
  {
    // Even with empty captions and one-digit values the 200 sections take over 21000 bytes. The
    // limit object lives only in this block, so the checks that follow run after it is gone.
    apptest::FileSizeLimit limit(4096);  // the new file needs far more: the write stops halfway
    EXPECT_FALSE(saveParamsFile(filledTable(), file, &error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(apptest::readAll(file), old);
  EXPECT_EQ(apptest::fileCount(dir.path()), 1u);  // no temporary file left behind

  EXPECT_FALSE(saveParamsFile(filledTable(), dir / "no-such-folder" / "x.pvp", &error));
  EXPECT_FALSE(error.empty());
}

// A slider's shown position replaces the stored value unless it equals that value clamped to the
// slider's range. Stored 150 clamps to 100: shown at 100 it stays 150, shown at 90 it becomes 90.
// Stored -20 shown at 0 stays -20.
TEST(ParameterFiles, SaveAsShownTakesTheSlidersUnlessTheyOnlyShowAStoredValueClamped) {
  TempDir dir;
  const auto file = dir / "shown.pvp";
  SliderTable t = filledTable();
  const engine::EffectDescriptor& selected = effects::effectNumbered(305);
  // Per slider: stored value, shown position (range 0..100), what the file holds.
  const int cases[5][3] = {{50, 70, 70}, {150, 100, 150}, {150, 90, 90}, {-20, 0, -20}, {30, 30, 30}};
  ShownSliders shown;
  for (size_t k = 0; k < 5; ++k) {
    t(selected).value[k] = cases[k][0];
    shown.value[k] = cases[k][1];
    shown.min[k] = 0;
    shown.max[k] = 100;
  }
  // Copied after the stored values are set, so later differences come from the save alone.
  const SliderTable before = t;
  std::string error;
  ASSERT_TRUE(saveParamsFileAsShown(t, &selected, shown, file, &error)) << error;
  SliderTable loaded;
  ASSERT_TRUE(loadParamsFile(loaded, file, &error)) << error;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(loaded(selected).value[k], cases[k][2]) << "slider " << k;
    EXPECT_EQ(t(selected).value[k], cases[k][2]) << "the table keeps what was saved, slider " << k;
  }
  // Putting the selected entry back to its earlier state leaves any difference elsewhere in the
  // table as the sole cause of a mismatch.
  SliderTable others = t;
  others(selected) = before(selected);
  EXPECT_TRUE(others == before) << "no other entry changes";

  // Nothing selected: the table is saved as it stands.
  ASSERT_TRUE(saveParamsFileAsShown(t, nullptr, shown, file, &error)) << error;
  // The slider positions are still passed in, but without a selected effect they must not reach
  // the file.
  EXPECT_EQ(apptest::readAll(file), writeParamsText(t));
}

}  // namespace
