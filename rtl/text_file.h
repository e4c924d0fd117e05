// Reading and writing the program's text files (settings, tables, scripts) as UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

inline constexpr size_t kDefaultTextFileLimit = size_t(64) << 20;

// Reads a whole text file as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 LE/BE with a mark is
// converted (unpaired surrogates become U+FFFD), anything else is returned byte for byte, invalid
// UTF-8 included. Files larger than maxBytes are refused, and so is anything but a readable regular
// file, before it is opened (see checkReadableFile). On failure returns nullopt and, if error
// is given, a message naming the file.
std::optional<std::string> readTextFile(const std::filesystem::path& path, std::string* error = nullptr,
                                        size_t maxBytes = kDefaultTextFileLimit);

// Splits text into lines at LF, CRLF or a lone CR. The terminators are not kept; a final
// terminator does not start an extra empty line ("a\n" is one line, "" none).
std::vector<std::string> splitLines(std::string_view text);

// Writes utf8 (with a UTF-8 byte-order mark if bom) through writeFileAtomically: readers never see
// half a file and a failure keeps the old one. Returns false with a message naming the file on failure.
bool writeTextFile(const std::filesystem::path& path, std::string_view utf8, bool bom = false,
                   std::string* error = nullptr);

// Converts UTF-16 code units (in the given byte order) to UTF-8; exposed for the zip and text readers.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Appends one code point (below 0x110000) to `out` as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

}  // namespace rtl
