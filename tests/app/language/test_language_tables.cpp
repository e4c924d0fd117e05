// The language tables and what reads and writes them: every key the code translates is in the English
// table, every table is line-aligned with it, the strict reader, the choice from the locale, the search
// for the export folder and the export itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/effects_panel/effect_catalogue.h"
#include "app/language/language_tables.h"
#include "effects/effect_table.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> tableOf(const char* code) {
  const fs::path path = fs::path(PV_LANGUAGE_DIR) / (std::string(code) + ".txt");
  std::string error;
  auto lines = app::readLanguageTable(readFile(path), 0, &error);
  EXPECT_TRUE(lines) << path << ": " << error;
  return lines ? *lines : std::vector<std::string>{};
}

// A C string literal's text, its escapes resolved (the sources use \" \\ \n and \uXXXX).
std::string unescapeLiteral(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') out += "\\n";  // a line break is written as \n in the tables
    else if (c == 'u' && i + 4 < s.size()) {
      const unsigned cp = unsigned(std::stoul(s.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (cp < 0x80) out += char(cp);
      else if (cp < 0x800) out += char(0xC0 | cp >> 6), out += char(0x80 | (cp & 0x3F));
      else out += char(0xE0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3F)), out += char(0x80 | (cp & 0x3F));
    } else out += c;
  }
  return out;
}

// The string literals passed to translate(), translated() and their thin wrappers in the window's
// sources (adjacent literals joined, as the compiler does).
std::set<std::string> literalKeysInSources() {
  static const std::regex kCall(R"(\b(translated?|tr|formatted|withValue|makeButton|caption)\()");
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(PV_SOURCE_DIR) / "app")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    if (entry.path().filename().string().rfind("translation.", 0) == 0) continue;
    const std::string src = readFile(entry.path());
    for (auto m = std::sregex_iterator(src.begin(), src.end(), kCall); m != std::sregex_iterator(); ++m) {
      // The call's arguments: up to the closing parenthesis, skipping those inside literals.
      size_t i = size_t(m->position() + m->length()), depth = 1;
      std::vector<std::string> parts;
      std::string current;
      bool joined = false;
      while (i < src.size() && depth > 0) {
        const char c = src[i];
        if (c == '"') {
          size_t j = i + 1;
          while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
          std::string text = unescapeLiteral(src.substr(i + 1, j - i - 1));
          if (joined) current += text;
          else {
            if (!current.empty()) parts.push_back(current);
            current = text;
          }
          joined = true;
          i = j + 1;
          continue;
        }
        if (c != ' ' && c != '\n') joined = false;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++i;
      }
      if (!current.empty()) parts.push_back(current);
      // The wrappers take the English text as their first literal (the others are style names).
      const std::string function = (*m)[1].str();
      if (function != "translate" && function != "translated" && parts.size() > 1) parts.resize(1);
      for (const std::string& p : parts)
        if (p != "%s" && p.find_first_not_of(' ') != std::string::npos) keys.insert(p);
    }
  }
  return keys;
}

// The texts from the effect tables that the window translates: effect names, the lists' captions and
// rows, the slider captions.
std::set<std::string> keysInEffectTables() {
  std::set<std::string> keys;
  for (const app::EffectList& list : app::effectLists()) {
    keys.insert(list.caption);
    for (const std::string& item : list.items)
      if (item != "Cartoon") keys.insert(item);
  }
  app::SliderTable table;
  table.loadDefaults();
  for (int g = 0; g < app::SliderTable::kGroups; ++g)
    for (int p = 0; p < app::SliderTable::kPositions; ++p)
      for (const std::string& name : table.at(g, p).name)
        if (!name.empty()) keys.insert(name);
  for (const engine::EffectDescriptor* d : effects::allEffects())
    if (d->translatedName) keys.insert(d->name);
  return keys;
}

TEST(LanguageTables, EveryKeyTheCodeTranslatesIsInTheEnglishTable) {
  const std::vector<std::string> english = tableOf("en");
  const std::set<std::string> known(english.begin(), english.end());
  EXPECT_EQ(known.size(), english.size()) << "no English line occurs twice";
  std::set<std::string> wanted = literalKeysInSources();
  wanted.merge(keysInEffectTables());
  std::string missing;
  for (const std::string& key : wanted)
    if (!known.count(key)) missing += "\n" + key;
  EXPECT_TRUE(missing.empty()) << "keys missing from resources/languages/en.txt:" << missing;
}

// The placeholders and escapes a line carries, in order: the code fills or un-escapes them after the
// lookup, so a translation must keep them.
std::vector<std::string> markersOf(const std::string& line) {
  static const std::regex kMarker(R"(%[ds]|&&|\\n)");
  std::vector<std::string> found;
  for (auto m = std::sregex_iterator(line.begin(), line.end(), kMarker); m != std::sregex_iterator(); ++m)
    found.push_back(m->str());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(LanguageTables, EveryTableIsLineAlignedWithEnglish) {
  const std::vector<std::string> english = tableOf("en");
  ASSERT_FALSE(english.empty());
  for (const app::LanguageInfo& lang : app::languages()) {
    SCOPED_TRACE(lang.code);
    const std::vector<std::string> table = tableOf(lang.code);
    ASSERT_EQ(table.size(), english.size());
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(english[i]);
      EXPECT_EQ(markersOf(table[i]), markersOf(english[i])) << "placeholders and escapes are kept";
      // A key ending in a space has a detail appended by the code; a leading indent is part of a caption.
      EXPECT_EQ(table[i].back() == ' ', english[i].back() == ' ');
    }
  }
}

TEST(LanguageTables, ReaderTakesAWholeTableOrNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t expected;
    std::vector<std::string> lines;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"LF", "a\nb\n", 2, {"a", "b"}},
      {"CR LF, last line unended", "a\r\n  b ", 2, {"a", "  b "}},
      {"any count when none is asked", "x\ny\nz", 0, {"x", "y", "z"}},
      {"UTF-8 kept byte for byte", "\xE4\xB8\xAD\xE6\x96\x87\n", 1, {"\xE4\xB8\xAD\xE6\x96\x87"}},
      {"one line short", "a\n", 2, {}},
      {"one line too many", "a\nb\nc\n", 2, {}},
      {"empty line", "a\n\nb\n", 0, {}},
      {"empty table", "", 0, {}},
      {"NUL byte", std::string("a\0b\n", 4), 1, {}},
      {"lone CR", "a\rb\n", 0, {}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\n",
       1,
       {}},
      {"byte-order mark at a later line's start", "P\n\xEF\xBB\xBF", 0, {}},
      {"byte-order mark inside a line",
       "a\xEF\xBB\xBF"
       "b\n",
       0,
       {}},
      {"bad continuation", "a\xC3(\n", 1, {}},
      {"overlong form", "\xC0\xAF\n", 1, {}},
      {"surrogate", "\xED\xA0\x80\n", 1, {}},
      {"truncated at the end", "ab\xE4\xB8", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto lines = app::readLanguageTable(c.bytes, c.expected, &error);
    if (c.lines.empty()) {
      EXPECT_FALSE(lines);
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(lines) << error;
      EXPECT_EQ(*lines, c.lines);
    }
  }
}

TEST(LanguageTables, LocaleChoosesALanguageOrEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"pt_BR", "pt"}, {"zh_Hans", "zh"}, {"ZH-hans", "zh"}, {"de", "de"}, {"uk_UA", "uk"},
      {"sv", "en"},    {"", "en"},        {"d", "en"},       {"C", "en"},  {"en_US", "en"},
  };
  for (const auto& [locale, code] : cases) EXPECT_EQ(app::languageForLocale(locale), code) << locale;
}

TEST(LanguageTables, CodesMenuAndExportOrderCoverEveryLanguageOnce) {
  std::set<int> seen(app::exportOrder().begin(), app::exportOrder().end());
  EXPECT_EQ(seen.size(), size_t(app::kLanguageCount));
  std::vector<std::string> files;
  for (const int i : app::exportOrder()) files.push_back(app::languages()[size_t(i)].fileName);
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end())) << "exported in the order of the English names";
  for (int i = 0; i < app::kLanguageCount; ++i) EXPECT_EQ(app::languageIndex(app::languages()[size_t(i)].code), i);
  EXPECT_EQ(app::languageIndex("sv"), -1);
}

TEST(LanguageTables, MenuMovesUpToEndFivePixelsAboveTheBottomButNotAboveFive) {
  EXPECT_EQ(app::languageMenuTop(300, 365, 1000), 300);
  EXPECT_EQ(app::languageMenuTop(630, 365, 1000), 630);  // ends at 995, exactly 5 above
  EXPECT_EQ(app::languageMenuTop(700, 365, 1000), 630);
  EXPECT_EQ(app::languageMenuTop(300, 365, 200), 5);
}

class LanguageExport : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pv-lang-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b" / "bin");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_ / "Languages", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  static std::array<std::vector<std::string>, app::kLanguageCount> tables() {
    std::array<std::vector<std::string>, app::kLanguageCount> t;
    for (int i = 0; i < app::kLanguageCount; ++i) t[size_t(i)] = {"Open image", app::languages()[size_t(i)].menuText};
    return t;
  }
  fs::path root_;
};

TEST_F(LanguageExport, FindsTheFolderLevelsAboveAndWritesEveryTableWithCrLfAndNoMark) {
  fs::create_directories(root_ / "Languages");
  const auto folder = app::findLanguagesFolder(root_ / "a" / "b" / "bin");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, root_ / "Languages");
  std::ofstream(root_ / "Languages" / "German strings.txt") << "old text, longer than the new one\n";
  std::string error;
  ASSERT_TRUE(app::exportLanguageTables(*folder, tables(), &error)) << error;
  int files = 0;
  for (const auto& e : fs::directory_iterator(*folder)) files += e.is_regular_file();
  EXPECT_EQ(files, app::kLanguageCount);
  EXPECT_EQ(readFile(*folder / "German strings.txt"), "Open image\r\nDeutsch\r\n");
  EXPECT_EQ(readFile(*folder / "Chinese strings.txt"), "Open image\r\n\xE4\xB8\xAD\xE6\x96\x87\r\n");
}

TEST_F(LanguageExport, NoFolderUpToTheTopFindsNothing) {
  // The walk ends at the top of the file system (whose parent is itself) instead of going round.
  EXPECT_FALSE(app::findLanguagesFolder(root_ / "a" / "b" / "bin"));
  EXPECT_FALSE(app::findLanguagesFolder("/"));
  EXPECT_FALSE(app::findLanguagesFolder("relative/without/one"));
}

TEST_F(LanguageExport, AWriteErrorIsReportedNotClaimedAsDone) {
  // A plain file named like a table's folder entry cannot be replaced by a file write into a folder
  // that is not one; a read-only folder would not stop root, so use a folder where a file must go.
  fs::create_directories(root_ / "Languages" / "Polish strings.txt");
  std::string error;
  EXPECT_FALSE(app::exportLanguageTables(root_ / "Languages", tables(), &error));
  EXPECT_NE(error.find("Polish strings.txt"), std::string::npos) << error;
}

}  // namespace
