/*
 * Reads text files into UTF-8 strings, splits text into lines and writes UTF-8 back through an
 * atomic file write. Reading checks the file first, collects its bytes under a size limit, then
 * lets a leading byte order mark decide: UTF-16 of either byte order is converted, anything else
 * is returned as it stands. Failures come back as nullopt or false, with a message if the caller
 * passed a place for one.
 */
#include "text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "rtl/atomic_file.h"
#include "rtl/readable_file.h"

namespace fs = std::filesystem;

namespace rtl {
namespace {

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

// Each branch puts the top bits in the lead byte and six bits in each byte after it: 0x20AC gives
// E2 82 AC. The value is not checked, so callers must pass at most 0x10FFFF and no surrogates.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // A two-byte unit becomes at most three bytes, so half as much again holds all the whole units.
  out.reserve(bytes.size() + bytes.size() / 2);
  const size_t units = bytes.size() / 2;
  const auto unit = [&](size_t i) {
    const auto b0 = uint8_t(bytes[2 * i]), b1 = uint8_t(bytes[2 * i + 1]);
    return bigEndian ? uint32_t(b0 << 8 | b1) : uint32_t(b1 << 8 | b0);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const uint32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD, and the unit after it is still decoded on
    // its own.
    appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  if (bytes.size() % 2) appendUtf8(out, 0xFFFD);  // a cut-off last unit
  return out;
}

std::optional<std::string> readTextFile(const fs::path& path, std::string* error, size_t maxBytes) {
  if (const FileCheck check = checkReadableFile(path); !check.readable()) {
    setError(error, "Cannot read " + quoted(path) + ": " + check.reason);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, "Cannot open " + quoted(path) + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::error_code ec;
  const auto tooLarge = [&] {
    setError(error, "The file " + quoted(path) + " is too large (more than " + std::to_string(maxBytes) + " bytes)");
    return std::nullopt;
  };
  // A failed size query is not an error here; the loop below still enforces the limit.
  if (const auto size = fs::file_size(path, ec); !ec && size > maxBytes) return tooLarge();
  // Read in chunks and re-check the limit: the file may grow, or not be a regular file.
  std::string data;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last, short read sets the fail bit yet still delivers bytes, so they are appended before
    // the stream is tested again. For the same reason bad() is checked after the loop, not fail().
    data.append(buffer, size_t(in.gcount()));
    if (data.size() > maxBytes) return tooLarge();
  }
  if (in.bad()) {
    setError(error, "Cannot read " + quoted(path));
    return std::nullopt;
  }
  const auto startsWith = [&](std::string_view bom) { return std::string_view(data).substr(0, bom.size()) == bom; };
  if (startsWith("\xEF\xBB\xBF")) return data.substr(3);
  if (startsWith("\xFF\xFE")) return utf16ToUtf8(std::string_view(data).substr(2), false);
  if (startsWith("\xFE\xFF")) return utf16ToUtf8(std::string_view(data).substr(2), true);
  return data;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // "\r\n" counts as one line end, while "\n\n" leaves an empty line between the two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text that ends in a line break gets no extra empty line: "a\n" is one line, and empty text is
  // none.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool writeTextFile(const fs::path& path, std::string_view utf8, bool bom, std::string* error) {
  return writeFileAtomically(path, {bom ? std::string_view("\xEF\xBB\xBF") : std::string_view(), utf8}, error);
}

}  // namespace rtl
