// The interface languages: their codes and menu texts, the strict reader of a language table (one text
// per line, line-aligned with the English table), the choice of a language from the system's locale and
// the export of every table to text files.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct LanguageInfo {
  const char* code;      // two letters, e.g. "de"
  const char* menuText;  // as the language menu shows it, in the language itself
  const char* fileName;  // the exported table, e.g. "German strings.txt"
};

inline constexpr int kLanguageCount = 14;
// In menu order (the index a menu row stands for).
const std::array<LanguageInfo, kLanguageCount>& languages();
// The export's order: alphabetical by the language's English name.
const std::array<int, kLanguageCount>& exportOrder();
// The menu index of a code; -1 when no language has it.
int languageIndex(std::string_view code);

// The lines of a table: UTF-8 without a byte-order mark (anywhere), lines ended by LF or CR LF (the last one may
// lack it), no NUL byte, no empty line and, when `expectedLines` is not 0, exactly that many lines.
// Anything else is an error (nothing comes back, `error` says why): a table is used whole or not at all.
std::optional<std::vector<std::string>> readLanguageTable(std::string_view bytes, size_t expectedLines,
                                                          std::string* error = nullptr);

// The language for a locale name such as "pt_BR" or "zh_Hans": its first two letters, case folded, when
// they are one of our codes; otherwise "en".
std::string languageForLocale(std::string_view localeName);

// The first "Languages" folder in `start` or one of the folders above it; none when the walk reaches the
// top of the file system without one.
std::optional<std::filesystem::path> findLanguagesFolder(const std::filesystem::path& start);

// Writes each table (in export order; `tables[i]` belongs to languages()[i]) into `folder` under its file
// name: every line followed by CR LF, UTF-8 without a mark, replacing what is there. False, with the
// file and reason in `error`, at the first file that cannot be written.
bool exportLanguageTables(const std::filesystem::path& folder,
                          const std::array<std::vector<std::string>, kLanguageCount>& tables, std::string* error);

// The language menu's top: beside its menu row, moved up to end 5 pixels above the window's bottom but
// never above 5.
int languageMenuTop(int rowTop, int menuHeight, int clientHeight);

}  // namespace app
