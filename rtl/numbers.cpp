/*
 * Converts between doubles, integers and text without consulting the locale. Both rounding
 * functions round first and then share one saturating conversion. Both parsers trim blanks, drop a
 * plus sign and hand the rest to from_chars, giving nullopt unless it consumes everything.
 */
#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace rtl {
namespace {

int64_t saturate(double r) {
  if (std::isnan(r)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  // Strictly below, since -2^63 itself fits. These tests come before the cast because converting
  // NaN or an out-of-range double to an integer is undefined.
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Drops one leading '+', which from_chars does not take; "+-1" and "+" stay invalid.
bool stripPlus(std::string_view& s) {
  if (s.empty() || s.front() != '+') return true;
  s.remove_prefix(1);
  return !s.empty() && s.front() != '-' && s.front() != '+';
}

}  // namespace

int64_t roundHalfEven(double x) { return saturate(std::nearbyint(x)); }

int64_t truncTowardZero(double x) { return saturate(std::trunc(x)); }

std::optional<double> parseDouble(std::string_view text) {
  std::string_view s = trim(text);
  if (!stripPlus(s) || s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The end check rejects leftovers: "1,5" parses as 1 but stops at the comma, so it gives
  // nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInt(std::string_view text) {
  std::string_view s = trim(text);
  if (!stripPlus(s) || s.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string formatDouble(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The upper bound limits the buffer size too; asking for 400 decimals yields 300.
  decimals = std::clamp(decimals, 0, 300);
  // Largest case: 309 integer digits, sign, point and the decimals.
  std::string out(size_t(decimals) + 320, '\0');
  const auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  out.resize(size_t(r.ptr - out.data()));
  // With no nonzero digit left the sign goes: -0.04 at one decimal prints as "-0.0" and becomes
  // "0.0", while "-0.1" keeps its sign.
  if (!out.empty() && out.front() == '-' && out.find_first_of("123456789") == std::string::npos) out.erase(0, 1);
  return out;
}

}  // namespace rtl
