/*
 * Turns script files on disk into text for the editor and back. Reading takes the decoded file
 * text, keeps it if it is well-formed UTF-8 and otherwise converts it byte by byte, then unifies
 * the line ends. Unknown encodings therefore never make a read fail; only the file access can.
 * Writing splits the text into lines and ends each with LF.
 */
#include "app/script/script_files.h"

#include <cstdint>

#include "rtl/paths.h"
#include "rtl/text_file.h"

namespace app {

namespace {

// Windows-1252 codes 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr uint16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::filesystem::path scriptFolder() { return rtl::documentsDir() / "Pictaverne"; }

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Unsigned, because a signed char would make bytes from 0x80 up negative and pass them as
    // ASCII.
    const auto b = uint8_t(bytes[i]);
    int extra = 0;
    uint32_t cp = 0, minimum = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + size_t(extra) >= bytes.size()) return false;  // cut off at the end
    for (int k = 1; k <= extra; ++k) {
      const auto c = uint8_t(bytes[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
    // reach.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += size_t(extra) + 1;
  }
  return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto b = uint8_t(ch);
    // 0x80 takes table entry 0, U+20AC, while 0xE9 lies outside the table and is already its own
    // code point.
    rtl::appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b);
  }
  return out;
}

std::optional<std::string> readScriptFile(const std::filesystem::path& path, std::string* error) {
  // A mark at the start is dropped or converted here; what is left without one is checked below.
  std::string raw;
  {
    std::optional<std::string> text = rtl::readTextFile(path, error);
    if (!text) return std::nullopt;
    raw = std::move(*text);
  }
  std::string text = isValidUtf8(raw) ? std::move(raw) : windows1252ToUtf8(raw);
  // One line end in the memo: CR LF and a lone CR become LF.
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lf += '\n';
      // Skips the LF of a pair so it counts once: "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf += text[i];
    }
  }
  return lf;
}

bool writeScriptFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::string out;
  // The last line gets its LF even if the text lacked one.
  for (const std::string& line : rtl::splitLines(text)) out += line + "\n";
  return rtl::writeTextFile(path, out, false, error);
}

}  // namespace app
