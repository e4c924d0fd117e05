/*
 * Holds the list of languages and the rules for their text files: strict reading, choice by
 * locale, and writing to a folder. An index into languages() is the common key: languageIndex
 * returns it, exportOrder lists it, and exportLanguageTables expects its tables arranged by it.
 * Reading rejects a whole table at the first bad byte or line, so a caller gets either a complete
 * table or nothing.
 */
#include "app/language/language_tables.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "rtl/text_file.h"

namespace app {

namespace fs = std::filesystem;

// The order is the menu's order and the meaning of every language index; moving an entry means
// renumbering exportOrder as well.
const std::array<LanguageInfo, kLanguageCount>& languages() {
  static const std::array<LanguageInfo, kLanguageCount> kLanguages{{
      {"zh", "\u4E2D\u6587", "Chinese strings.txt"},
      {"de", "Deutsch", "German strings.txt"},
      {"en", "English", "English strings.txt"},
      {"es", "Espa\u00F1ol", "Spanish strings.txt"},
      {"fr", "Fran\u00E7ais", "French strings.txt"},
      {"it", "Italiano", "Italian strings.txt"},
      {"ja", "\u65E5\u672C\u8A9E", "Japanese strings.txt"},
      {"ko", "\uD55C\uAD6D\uC5B4", "Korean strings.txt"},
      {"nl", "Nederlands", "Dutch strings.txt"},
      {"pl", "Polski", "Polish strings.txt"},
      {"pt", "Portugu\u00EAs", "Portuguese strings.txt"},
      {"ru", "\u0420\u0443\u0441\u0441\u043A\u0438\u0439", "Russian strings.txt"},
      {"tr", "T\u00FCrk\u00E7e", "Turkish strings.txt"},
      {"uk", "\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430", "Ukrainian strings.txt"},
  }};
  return kLanguages;
}

const std::array<int, kLanguageCount>& exportOrder() {
  // Chinese, Dutch, English, French, German, Italian, Japanese, Korean, Polish, Portuguese, Russian,
  // Spanish, Turkish, Ukrainian.
  static const std::array<int, kLanguageCount> kOrder{0, 8, 2, 4, 1, 5, 6, 7, 9, 10, 11, 3, 12, 13};
  return kOrder;
}

// Compares exactly, so "DE" gives -1; languageForLocale lowers the case before asking.
int languageIndex(std::string_view code) {
  const auto& all = languages();
  for (int i = 0; i < kLanguageCount; ++i)
    if (code == all[size_t(i)].code) return i;
  return -1;
}

namespace {

// Length of the UTF-8 sequence at `i` (shortest forms only, no surrogates, nothing above U+10FFFF);
// 0 when it is not valid.
size_t utf8SequenceAt(std::string_view s, size_t i) {
  const auto b = uint8_t(s[i]);
  if (b < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0, least = 0;
  // `n` counts the bytes after the lead, and `least` is the smallest code point that needs that
  // length. D0 B9 gives 0x10 << 6 | 0x39 = 0x439.
  if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1Fu, least = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0Fu, least = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07u, least = 0x10000;
  else return 0;
  // A sequence cut off by the end of the input is invalid; this also keeps the loop below within
  // the string.
  if (i + n >= s.size()) return 0;
  for (size_t k = 1; k <= n; ++k) {
    const auto c = uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000,
  // past the last code point.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return n + 1;
}

// Returns nullopt so that a caller can record the reason and leave in one statement; `error` may
// be null.
std::nullopt_t fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> readLanguageTable(std::string_view bytes, size_t expectedLines,
                                                          std::string* error) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\0') return fail(error, "NUL byte in line " + std::to_string(lines.size() + 1));
    if (c == '\r' || c == '\n') {
      if (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
        return fail(error, "lone CR in line " + std::to_string(lines.size() + 1));
      // An empty line is an error rather than an entry, also at the end: one final line break is
      // fine, a second one is not.
      if (line.empty()) return fail(error, "line " + std::to_string(lines.size() + 1) + " is empty");
      lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is cleared before the next line is
      // gathered.
      line.clear();
      i += c == '\r' ? 2 : 1;
      continue;
    }
    const size_t n = utf8SequenceAt(bytes, i);
    if (n == 0) return fail(error, "invalid UTF-8 in line " + std::to_string(lines.size() + 1));
    // A byte-order mark is no text, wherever it stands.
    if (bytes.substr(i, n) == "\xEF\xBB\xBF")
      return fail(error, "byte-order mark in line " + std::to_string(lines.size() + 1));
    line.append(bytes.substr(i, n));
    i += n;
  }
  // The last line may lack its line break.
  if (!line.empty()) lines.push_back(std::move(line));
  if (lines.empty()) return fail(error, "the table is empty");
  if (expectedLines != 0 && lines.size() != expectedLines)
    return fail(error, std::to_string(lines.size()) + " lines instead of " + std::to_string(expectedLines));
  return lines;
}

// "pt_BR" becomes "pt" and "DE-at" becomes "de"; a name that is too short or a language not in the
// list gives "en".
std::string languageForLocale(std::string_view localeName) {
  if (localeName.size() < 2) return "en";
  std::string code(localeName.substr(0, 2));
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return languageIndex(code) >= 0 ? code : "en";
}

std::optional<fs::path> findLanguagesFolder(const fs::path& start) {
  fs::path dir = start;
  // A relative start runs out instead: "a/b" is followed by "a" and then by an empty path, which
  // ends the loop without trying the current folder.
  while (!dir.empty()) {
    std::error_code ec;
    const fs::path candidate = dir / "Languages";
    // The error_code overload reports a folder that cannot be examined as false instead of
    // throwing, so the walk goes on upwards.
    if (fs::is_directory(candidate, ec)) return candidate;
    // The parent of the top folder is itself: the walk ends there rather than going round for ever.
    const fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return std::nullopt;
}

bool exportLanguageTables(const fs::path& folder, const std::array<std::vector<std::string>, kLanguageCount>& tables,
                          std::string* error) {
  // Stops at the first file that fails; those written before it stay. Every line, the last
  // included, ends in CR LF, which readLanguageTable accepts.
  for (const int index : exportOrder()) {
    std::string text;
    for (const std::string& line : tables[size_t(index)]) {
      text += line;
      text += "\r\n";
    }
    if (!rtl::writeTextFile(folder / languages()[size_t(index)].fileName, text, false, error)) return false;
  }
  return true;
}

int languageMenuTop(int rowTop, int menuHeight, int clientHeight) {
  // Keeps 5 pixels free below. With a 365-pixel menu in a 600-pixel window, a row at 300 would end
  // at 665, so the top becomes 230; in a window too low for the menu it stays at 5.
  if (rowTop + menuHeight > clientHeight - 5) return std::max(5, clientHeight - menuHeight - 5);
  return rowTop;
}

}  // namespace app
