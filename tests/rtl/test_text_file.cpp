#include "rtl/text_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += char(b);
  return s;
}

class TextFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = testing_support::freshScratchFolder("pv-text"); }
  fs::path put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

TEST_F(TextFileTest, DecodesByteOrderMarksAndPassesOtherBytesThrough) {
  struct Case {
    const char* what;
    std::string bytes, text;
  };
  // clang-format off
  const Case cases[] = {
      {"plain",                    raw({'a', 0xC3, 0xA4, 'z'}),              "a\u00E4z"},
      {"UTF-8 BOM",                raw({0xEF, 0xBB, 0xBF, 'a', 'b'}),        "ab"},
      {"UTF-16 LE",                raw({0xFF, 0xFE, 'A', 0, 0xE4, 0}),       "A\u00E4"},
      {"UTF-16 BE",                raw({0xFE, 0xFF, 0, 'A', 0x20, 0xAC}),    "A\u20AC"},
      {"UTF-16 LE surrogate pair", raw({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
      {"UTF-16 lone surrogate",    raw({0xFF, 0xFE, 0x00, 0xD8, 'A', 0}),    "\uFFFDA"},
      {"UTF-16 odd length",        raw({0xFE, 0xFF, 0, 'A', 0}),             "A\uFFFD"},
      {"invalid UTF-8 kept",       raw({0xFF, 0xC3, '('}),                   raw({0xFF, 0xC3, '('})},
      {"empty",                    "",                                       ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string error;
    const auto text = rtl::readTextFile(put("t.txt", c.bytes), &error);
    ASSERT_TRUE(text) << c.what << ": " << error;
    EXPECT_EQ(*text, c.text) << c.what;
  }
}

TEST_F(TextFileTest, MissingAndOversizedFilesAreNamedInTheError) {
  std::string error;
  EXPECT_FALSE(rtl::readTextFile(dir_ / "absent.txt", &error));
  EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;

  const fs::path big = put("big.txt", std::string(1001, 'x'));
  error.clear();
  EXPECT_FALSE(rtl::readTextFile(big, &error, 1000));
  EXPECT_NE(error.find("big.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_TRUE(rtl::readTextFile(big, nullptr, 1001));

  EXPECT_FALSE(rtl::readTextFile(dir_, &error));
}

TEST(SplitLines, AcceptsLfCrlfAndCr) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\rb", {"a", "", "b"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::splitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST_F(TextFileTest, WriteReplacesAtomicallyAndRoundTrips) {
  const fs::path p = dir_ / "settings.ini";
  std::string error;
  ASSERT_TRUE(rtl::writeTextFile(p, "first", false, &error)) << error;
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(rtl::writeTextFile(p, "zweite \xC3\xBC", true, &error)) << error;

  std::ifstream in(p, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw, "\xEF\xBB\xBFzweite \xC3\xBC");
  EXPECT_EQ(rtl::readTextFile(p), "zweite \xC3\xBC");

  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // replacing keeps the permissions
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TextFileTest, WriteIntoAMissingFolderFailsAndNamesTheFile) {
  std::string error;
  EXPECT_FALSE(rtl::writeTextFile(dir_ / "no" / "such.txt", "x", false, &error));
  EXPECT_NE(error.find("such.txt"), std::string::npos) << error;
}

}  // namespace
