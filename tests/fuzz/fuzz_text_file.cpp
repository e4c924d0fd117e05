// The text-file reader every settings, table and script file goes through, and its line splitter: what
// comes back is the file's bytes (without a UTF-8 mark) or, for UTF-16 with a mark, valid UTF-8; the
// size limit holds to the byte; lines carry no terminator and put back together give the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rtl/text_file.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    size_t n = 0;
    uint32_t cp = 0, least = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1Fu, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0Fu, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07u, least = 0x10000;
    else return false;
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto c = uint8_t(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += n + 1;
  }
  return true;
}

// CR LF and lone CR as LF: the one terminator splitLines stands for.
std::string withLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void checkLines(std::string_view text) {
  std::string joined;
  for (const std::string& line : rtl::splitLines(text)) {
    fuzz::check(line.find_first_of("\r\n") == std::string::npos, "a line holds no terminator");
    joined += line;
    joined += '\n';
  }
  const std::string expected = withLf(text);
  // A final line without terminator got one from the join above.
  if (!expected.empty() && expected.back() != '\n') joined.pop_back();
  fuzz::check(joined == expected, "the lines put back together give the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile scratch(".txt");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& path = scratch.write(data, size);

  std::string error;
  const auto text = rtl::readTextFile(path, &error);
  fuzz::check(text.has_value(), "a small file is read");
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
    fuzz::check(validUtf8(*text), "UTF-16 comes back as valid UTF-8");
  else if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
    fuzz::check(*text == bytes.substr(3), "a UTF-8 mark is dropped, nothing else");
  else fuzz::check(*text == bytes, "other text comes back byte for byte");
  checkLines(*text);

  fuzz::check(rtl::readTextFile(path, nullptr, size).has_value(), "a file of exactly the limit is read");
  if (size > 0) {
    error.clear();
    fuzz::check(!rtl::readTextFile(path, &error, size - 1) && !error.empty(), "a file over the limit is refused");
  }
  for (bool bigEndian : {false, true})
    fuzz::check(validUtf8(rtl::utf16ToUtf8(bytes, bigEndian)), "UTF-16 converts to valid UTF-8");
  return 0;
}
