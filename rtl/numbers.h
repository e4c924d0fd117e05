// Rounding as the effects expect it, and number text that does not depend on the user's locale
// (settings files and scripts must read the same on a German desktop as on an English one).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// Round half to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2), in the default FP rounding mode.
// NaN gives 0; values beyond the int64 range saturate.
int64_t roundHalfEven(double x);
// Towards zero; NaN gives 0, saturates like Round.
int64_t truncTowardZero(double x);

// Parses a decimal number: optional surrounding spaces/tabs, an optional '+' or '-', digits with
// '.' as decimal point and an optional exponent; the whole text must be used. "nan", "inf" and
// "infinity" (any case, with a sign) are accepted and returned as non-finite values: callers that
// need a finite number check std::isfinite. Values that overflow or underflow the double range
// give nullopt, as do empty text, hex and ','.
std::optional<double> parseDouble(std::string_view text);

// Parses a decimal integer with the same rules (no exponent, no point); out of range gives nullopt.
std::optional<int64_t> parseInt(std::string_view text);

// Fixed notation with `decimals` digits after '.', rounded to nearest (exact ties to even); never a ','.
// Negative decimals count as 0. A result that rounds to zero has no minus sign. Non-finite values give "nan",
// "inf" or "-inf".
std::string formatDouble(double value, int decimals);

}  // namespace rtl
