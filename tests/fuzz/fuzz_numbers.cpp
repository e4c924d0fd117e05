// The locale-free number readers and writer that settings, tables and scripts use: what parses as a
// number formats back to text that parses to the same number, integers agree with the decimal reader,
// and rounding saturates instead of overflowing whatever the value.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rtl/numbers.h"

namespace {

void checkRounding(double x) {
  const int64_t even = rtl::roundHalfEven(x), toward = rtl::truncTowardZero(x);
  if (std::isnan(x)) {
    fuzz::check(even == 0 && toward == 0, "NaN rounds to 0");
    return;
  }
  // Both saturate at the same ends, and otherwise lie within one of each other.
  fuzz::check(even - toward >= -1 && even - toward <= 1, "the two roundings lie within one");
}

void checkFormat(double x, int decimals) {
  const std::string text = rtl::formatDouble(x, decimals);
  fuzz::check(text.find(',') == std::string::npos, "no decimal comma");
  const auto back = rtl::parseDouble(text);
  fuzz::check(back.has_value(), "formatted text parses");
  if (std::isnan(x)) {
    fuzz::check(std::isnan(*back), "NaN stays NaN");
    return;
  }
  if (std::isinf(x)) {
    fuzz::check(*back == x, "infinity stays infinity");
    return;
  }
  // Rounded to `decimals` places (300 at most), then read back to the nearest double.
  const int places = decimals < 0 ? 0 : decimals > 300 ? 300 : decimals;
  const double slack = 0.5 * std::pow(10.0, -places) + std::abs(x) * 1e-15;
  fuzz::check(std::abs(*back - x) <= slack, "formatted text reads back the value");
  if (*back == 0) fuzz::check(text.front() != '-', "zero has no minus sign");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int decimals = size > 0 ? int(data[0] % 40) - 4 : 2;

  if (const auto x = rtl::parseDouble(text)) {
    checkRounding(*x);
    checkFormat(*x, decimals);
    checkFormat(*x, 1000);
  }
  if (const auto n = rtl::parseInt(text)) {
    const auto x = rtl::parseDouble(text);
    fuzz::check(x.has_value(), "an integer is a number");
    if (*n >= -(int64_t(1) << 53) && *n <= (int64_t(1) << 53))
      fuzz::check(*x == double(*n), "an integer reads the same as a number");
    fuzz::check(rtl::parseInt(std::to_string(*n)) == n, "an integer's own spelling reads back");
  }
  return 0;
}
