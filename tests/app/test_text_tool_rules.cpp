// The text tool's family names, size range and placement of new text.
#include <gtest/gtest.h>

#include <limits>

#include "app/core/text_tool_rules.h"

namespace {

TEST(TextToolRules, FamilyNamesLoseTheirStyleWords) {
  const struct {
    const char* name;
    const char* listed;
  } cases[] = {
      {"Arial Black", "Arial"},
      {"Segoe UI Variable Display Semibold", "Segoe UI Variable"},
      {"segoe ui variable text", "Segoe UI Variable"},
      {"Bahnschrift SemiBold Condensed", "Bahnschrift"},  // " Condensed" first, then " SemiBold"
      {"  DejaVu Sans Bold Oblique  ", "DejaVu Sans"},
      {"Liberation Sans Narrow", "Liberation Sans"},
      {"Noto Sans EXTRABOLD", "Noto Sans"},
      {"Courier New", "Courier New"},
      {"Bold", "Bold"},   // a suffix needs its leading space
      {" Bold", "Bold"},  // trimmed first, so nothing is left to cut
      {"X Bold Bold Italic", "X"},
      {"Retro", "Retro"},  // " Ret" only as a whole last word
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::text::normaliseFamilyName(c.name), c.listed) << c.name;
}

TEST(TextToolRules, FamilyListIsSortedWithoutCaseAndWithoutDuplicates) {
  const std::vector<std::string> names{
      "Liberation Sans Narrow", "@MS Gothic", "", "arial", "Arial Black", "DejaVu Sans", "Liberation Sans", "Bold"};
  EXPECT_EQ(app::text::familyListNames(names),
            (std::vector<std::string>{"arial", "Bold", "DejaVu Sans", "Liberation Sans"}));
}

TEST(TextToolRules, TypedSizesAreClampedToTheBox) {
  EXPECT_EQ(app::text::clampSize(0), 4);
  EXPECT_EQ(app::text::clampSize(-30), 4);
  EXPECT_EQ(app::text::clampSize(100000), 400);
  EXPECT_EQ(app::text::clampSize(37.5), 37.5);
  EXPECT_EQ(app::text::clampSize(std::numeric_limits<double>::quiet_NaN()), 24);
  EXPECT_EQ(app::text::clampSize(std::numeric_limits<double>::infinity()), 24);
}

TEST(TextToolRules, NewTextIsCentredInTheVisiblePart) {
  // Zoom 2, view 1000 x 800, no pan, text 200 wide: the middle of the view is picture x 250.
  gfx::Point p = app::text::placeText(true, 1000, 800, {0, 0}, 2, 200, -18, 6);
  EXPECT_FLOAT_EQ(p.x, 150);
  EXPECT_FLOAT_EQ(p.y, 200 + 6);
  p = app::text::placeText(true, 1000, 800, {100, -40}, 0.5f, 100, -20, 4);
  EXPECT_FLOAT_EQ(p.x, 800 - 50);
  EXPECT_FLOAT_EQ(p.y, 880 + 8);
  p = app::text::placeText(false, 1000, 800, {0, 0}, 1, 200, -18, 6);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, 100);
  p = app::text::placeText(true, 1000, 800, {0, 0}, 0, 200, -18, 6);
  EXPECT_FLOAT_EQ(p.x, 100);
}

}  // namespace
