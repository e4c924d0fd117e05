// The language table reader: it takes a whole table or nothing, and what it takes is valid UTF-8 lines,
// none empty, without terminators, NUL bytes or a byte-order mark, that put back together give the input.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/language/language_tables.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the line count asked for, so wrong counts are tried as well as none.
  const size_t expected = size > 0 ? size_t(data[0] % 8) : 0;
  std::string error;
  const auto lines = app::readLanguageTable(bytes, expected, &error);
  if (!lines) {
    fuzz::check(!error.empty(), "a refused table says why");
    return 0;
  }
  fuzz::check(!lines->empty(), "a table has lines");
  fuzz::check(expected == 0 || lines->size() == expected, "the line count asked for holds");
  std::string joined;
  for (const std::string& line : *lines) {
    fuzz::check(!line.empty(), "no line is empty");
    fuzz::check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "no terminator or NUL");
    fuzz::check(line.find("\xEF\xBB\xBF") == std::string::npos, "no byte-order mark");
    fuzz::check(app::readLanguageTable(line, 1).has_value(), "each line alone is a valid table");
    joined += line;
    joined += '\n';
  }
  // Put back with LF, the input's CR LF counted as LF and a missing last terminator added.
  std::string expectedText;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) expectedText += bytes[i];
  if (expectedText.back() != '\n') expectedText += '\n';
  fuzz::check(joined == expectedText, "the lines put back together give the table");
  return 0;
}
