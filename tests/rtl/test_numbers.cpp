/*
 * Pins down rounding, parsing and formatting of numbers with tables of inputs and exact results,
 * then repeats a few of them under a German locale. The tables share no state, but the locale test
 * changes settings of the whole process and has to put them back before it ends. Where no such
 * locale can be had, that test is skipped and does not fail.
 */
#include "rtl/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <stdexcept>

namespace {

TEST(Numbers, RoundIsHalfToEvenAndTruncTowardsZero) {
  struct Case {
    double x;
    int64_t round, trunc;
  };
  // 0.49999999999999994 catches rounding done by adding 0.5, which would give 1. 2.55 is stored
  // slightly too low, so 50 * 2.55 falls just under 127.5 and gives 127, where an exact tie would
  // go to the even 128. Values beyond the range stop at its ends, and NaN becomes 0.
  const Case cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {0.49999999999999994, 0, 0},
      {2.5000001, 3, 2},
      {50 * 2.55, 127, 127},
      {-7.9, -8, -7},
      {1e300, INT64_MAX, INT64_MAX},
      {-1e300, INT64_MIN, INT64_MIN},
      {std::nan(""), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::roundHalfEven(c.x), c.round) << c.x;
    EXPECT_EQ(rtl::truncTowardZero(c.x), c.trunc) << c.x;
  }
}

TEST(Numbers, ParseDoubleTable) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The whole text must be one number, with blanks allowed only around it. A number too large for
  // a double, such as 1e999, is refused and does not become infinity. -0.0 equals 0.0, so the sign
  // of zero is not checked.
  const Case cases[] = {
      {"1.5", 1.5},
      {"  -2.25\t", -2.25},
      {"+3", 3.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-0", -0.0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"1,5", std::nullopt},
      {"1.5x", std::nullopt},
      {"x1", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::parseDouble(c.text), c.value) << '"' << c.text << '"';

  // Non-finite spellings come back as such; the caller decides whether they are allowed.
  EXPECT_TRUE(std::isnan(*rtl::parseDouble("nan")));
  EXPECT_EQ(rtl::parseDouble("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(rtl::parseDouble("+Infinity"), std::numeric_limits<double>::infinity());
}

TEST(Numbers, ParseIntTable) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // One above INT64_MAX is refused, whereas rounding a double that large stops at the limit.
  const Case cases[] = {
      {"42", 42},
      {" -7 ", -7},
      {"+15", 15},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"+-3", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::parseInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, FormatDoubleTable) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // These ties are exact in binary and go to the even digit: 0.125 gives 0.12 and -1.25 gives
  // -1.2. A result that rounds to zero loses its minus sign, and -1 decimals prints 3.0 as "3".
  const Case cases[] = {{1.5, 2, "1.50"},    {2.5, 0, "2"},
                        {-1.25, 1, "-1.2"},  {0.125, 2, "0.12"},
                        {-0.001, 2, "0.00"}, {1234567.0, 1, "1234567.0"},
                        {3.0, -1, "3"},      {std::numeric_limits<double>::infinity(), 2, "inf"}};
  for (const auto& c : cases) EXPECT_EQ(rtl::formatDouble(c.value, c.decimals), c.text) << c.value;
}

// A German locale, compiled into a private folder when the system has none installed.
bool useGermanLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  const auto dir = std::filesystem::temp_directory_path() / "pv-test-locales";
  std::filesystem::create_directories(dir);
  const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // localedef can return an error status after mere warnings, so the attempt counts as failed only
  // if the locale is not there either.
  if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return false;
  // glibc looks in LOCPATH when a locale is loaded, so it must be set before the second setlocale.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(Numbers, GermanLocaleChangesNothing) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text is copied at once because later setlocale calls may overwrite the buffer that old
  // points to.
  const std::string saved = old ? old : "C";
  if (!useGermanLocale()) GTEST_SKIP() << "no German locale could be had (package locales missing?)";
  // Makes sure the comma is really in force; otherwise the test would pass without testing
  // anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "C++ locale de_DE.UTF-8 is not available";
  }
  // The results are taken first and compared only after both locales are restored, so the checks
  // and later tests don't run under the German one.
  const auto parsed = rtl::parseDouble("1.5");
  const auto comma = rtl::parseDouble("1,5");
  const std::string text = rtl::formatDouble(1.5, 1);
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(parsed, 1.5);
  EXPECT_EQ(comma, std::nullopt);
  EXPECT_EQ(text, "1.5");
}

}  // namespace
