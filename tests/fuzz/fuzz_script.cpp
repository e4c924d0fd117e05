// The script parser on any text: it never fails to finish, reads the same text the same way twice,
// numbers every message by a line the text has, and keeps its commands in line order. The value readers
// keep their own promises on the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rtl/text_file.h"
#include "script/script_parser.h"

namespace {

// "Line N: " with N a number of one of the text's lines.
bool namesALine(const std::string& message, size_t lineCount, int& line) {
  constexpr std::string_view kPrefix = "Line ";
  if (message.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t i = kPrefix.size();
  int64_t n = 0;
  const size_t digitsStart = i;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9' && i - digitsStart < 12)
    n = n * 10 + (message[i++] - '0');
  if (i == digitsStart || message.compare(i, 2, ": ") != 0) return false;
  line = int(n);
  return n >= 1 && size_t(n) <= lineCount;
}

void checkParse(std::string_view text, char separator) {
  const script::ParseResult result = script::parseScriptText(text, separator);
  const script::ParseResult again = script::parseScriptText(text, separator);
  fuzz::check(result.commands == again.commands && result.errors == again.errors, "parsing is deterministic");

  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const size_t lineCount = rtl::splitLines(body).size();
  int previous = 0;
  for (const std::string& message : result.errors) {
    int line = 0;
    fuzz::check(namesALine(message, lineCount, line), "every message starts \"Line N: \" with a line of the text");
    fuzz::check(line >= previous, "messages come in line order");
    previous = line;
  }
  previous = 0;
  for (const script::Command& command : result.commands) {
    fuzz::check(command.lineNumber > previous, "commands come in increasing line order");
    fuzz::check(size_t(command.lineNumber) <= lineCount, "a command's line is a line of the text");
    previous = command.lineNumber;
  }
}

// The same number written with either separator reads the same.
void checkNumber(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) c = c == '.' ? ',' : c == ',' ? '.' : c;
  fuzz::check(script::parseScriptNumber(text, '.') == script::parseScriptNumber(swapped, ','),
              "a number reads the same with the separator it is written with");
}

void checkInteger(std::string_view text) {
  const auto value = script::parseScriptInteger(text);
  if (!value) return;
  fuzz::check(script::parseScriptInteger(std::to_string(*value)) == value, "an accepted integer reads back");
}

void checkColor(std::string_view text) {
  gfx::Color color = 0;
  if (!script::parseHexColor(text, color)) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string written = "#";
  for (int shift = 28; shift >= 0; shift -= 4) written += kHex[(color >> shift) & 15];
  gfx::Color again = 0;
  fuzz::check(script::parseHexColor(written, again) && again == color, "an accepted colour reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkParse(text, '.');
  checkParse(text, ',');
  // The value readers see short texts, as script tokens are.
  if (size <= 64) {
    checkNumber(text);
    checkInteger(text);
    checkColor(text);
  }
  return 0;
}
