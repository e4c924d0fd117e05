// The value notations of script arguments: integers, numbers, percentages, colours, option tokens and
// the blend-mode and font-style words. Hand-written readers: nothing here depends on the C locale.
#include <cstdint>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <string_view>

#include "script/script_parser.h"
#include "script/script_text.h"

namespace script {

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to 8 hexadecimal digits as a 32-bit pattern; nullopt for an empty, longer or non-hex text.
std::optional<uint32_t> readHex32(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = hexDigitValue(c);
    if (d < 0) return std::nullopt;
    value = (value << 4) | uint32_t(d);
  }
  return value;
}

// 10^e as a double; exact up to 1e22, infinite far beyond the double range.
double powerOfTen(int64_t e) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (e > 400) return std::numeric_limits<double>::infinity();
  double p = 1;
  for (; e > 22; e -= 22) p *= kExact[22];
  return p * kExact[e];
}

}  // namespace

char userDecimalSeparator() {
  static const char kSeparator = [] {
    try {
      const char c = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
      // A separator that is no single ASCII byte (some locales use other marks) cannot be typed into a
      // script the way it is written back; such locales read and write the point.
      return c == ',' ? ',' : '.';
    } catch (...) {
      return '.';
    }
  }();
  return kSeparator;
}

std::optional<int> parseScriptInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (hex) {
    const std::optional<uint32_t> bits = readHex32(text);
    if (!bits) return std::nullopt;
    // Eight digits fill the 32 bits: $FFFFFFFF is -1, as a colour written as a number would be.
    return static_cast<int32_t>(negative ? 0u - *bits : *bits);
  }
  if (text.empty()) return std::nullopt;
  constexpr int64_t kMagnitudeLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kMagnitudeLimit) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int(value);
}

std::optional<float> parseScriptNumber(std::string_view text, char decimalSeparator) {
  text = trimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The first 19 significant digits make the mantissa (they fit 64 bits); later integer digits only
  // scale it, later fraction digits lie below a float's precision.
  constexpr int kMantissaDigits = 19;
  uint64_t mantissa = 0;
  int kept = 0;
  int64_t exponent = 0;
  bool anyDigit = false, afterSeparator = false;
  for (char c : text) {
    if (c == decimalSeparator && !afterSeparator) {
      afterSeparator = true;
      continue;
    }
    if (!isDigit(c)) return std::nullopt;
    anyDigit = true;
    if (kept < kMantissaDigits) {
      if (afterSeparator) --exponent;
      if (mantissa == 0 && c == '0') continue;  // a leading zero is not significant
      mantissa = mantissa * 10 + uint64_t(c - '0');
      ++kept;
    } else if (!afterSeparator) {
      ++exponent;
    }
  }
  if (!anyDigit) return std::nullopt;
  double value = double(mantissa);
  if (mantissa != 0) value = exponent >= 0 ? value * powerOfTen(exponent) : value / powerOfTen(-exponent);
  if (!(value <= double(std::numeric_limits<float>::max()))) return std::nullopt;
  const auto single = float(value);
  return negative ? -single : single;
}

NumberOrPercent parseNumberOrPercent(std::string_view text, char decimalSeparator) {
  text = trimBlanks(text);
  NumberOrPercent result;
  if (!text.empty() && text.back() == '%') {
    result.percent = true;
    text.remove_suffix(1);
  }
  result.value = parseScriptNumber(text, decimalSeparator).value_or(0.0f);
  return result;
}

bool parseHexColor(std::string_view text, gfx::Color& color) {
  text = trimBlanks(text);
  if (!text.empty() && (text.front() == '#' || text.front() == '$')) text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return false;
  const std::optional<uint32_t> bits = readHex32(text);
  if (!bits) return false;
  color = text.size() == 6 ? 0xFF000000u | *bits : *bits;
  return true;
}

KeyValue splitKeyValue(std::string_view token) {
  const size_t eq = token.find('=');
  if (eq == std::string_view::npos) return {std::string(), std::string(token)};
  std::string_view value = token.substr(eq + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return {toAsciiUpper(token.substr(0, eq)), std::string(value)};
}

gfx::Blend parseBlendMode(std::string_view word) {
  struct Row {
    std::string_view word;
    gfx::Blend mode;
  };
  static constexpr Row kModes[] = {
      {"MULTIPLY", gfx::Blend::Multiply},   {"SCREEN", gfx::Blend::Screen},
      {"OVERLAY", gfx::Blend::Overlay},     {"DARKEN", gfx::Blend::Darken},
      {"LIGHTEN", gfx::Blend::Lighten},     {"SOFTLIGHT", gfx::Blend::SoftLight},
      {"HARDLIGHT", gfx::Blend::HardLight}, {"DIFFERENCE", gfx::Blend::Difference},
  };
  word = trimBlanks(word);
  for (const Row& row : kModes)
    if (equalsIgnoringCase(word, row.word)) return row.mode;
  return gfx::Blend::SrcOver;
}

engine::FontStyle parseFontStyle(std::string_view word) {
  word = trimBlanks(word);
  engine::FontStyle style;
  if (equalsIgnoringCase(word, "BOLD") || equalsIgnoringCase(word, "BOLDITALIC")) style.weight = 700;
  if (equalsIgnoringCase(word, "ITALIC") || equalsIgnoringCase(word, "BOLDITALIC")) style.italic = true;
  return style;
}

}  // namespace script
