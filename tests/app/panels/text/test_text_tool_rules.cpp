// The text tool's family names, size range and placement of new text.
#include <gtest/gtest.h>

#include <limits>

#include "app/panels/text/text_tool_rules.h"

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

TEST(TextToolRules, CornersWithinReachTakeTheirHandleFirst) {
  using app::text::Grab;
  const gfx::Rect box{100, 50, 300, 90};
  const struct {
    gfx::Point p;
    Grab grab;
  } cases[] = {
      {{100, 50}, Grab::TopLeft},    {{108, 58}, Grab::TopLeft},     {{300, 50}, Grab::TopRight},
      {{100, 90}, Grab::BottomLeft}, {{311, 90}, Grab::BottomRight}, {{109, 59}, Grab::Move},  // 12.7 away
      {{200, 70}, Grab::Move},       {{200, 120}, Grab::None},       {{90, 45}, Grab::TopLeft},
  };
  for (const auto& c : cases) EXPECT_EQ(app::text::grabAt(box, c.p), c.grab) << c.p.x << "," << c.p.y;
  // A box smaller than the reach: the top-left corner wins over the others.
  EXPECT_EQ(app::text::grabAt({0, 0, 6, 6}, {3, 3}), Grab::TopLeft);
}

TEST(TextToolRules, CornerDragsScaleTheTextAboutTheOppositeCorner) {
  using app::text::Grab;
  // Bottom-right pulled 10 right and 10 down at zoom 1 grows 24 by 3.
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::BottomRight, {10, 10}, 1), 27);
  // The same pull at zoom 2 is half as much picture.
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::BottomRight, {10, 10}, 2), 25.5f);
  // Every corner grows when pulled away from the text.
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::TopLeft, {-10, -10}, 1), 27);
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::TopRight, {10, -10}, 1), 27);
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::BottomLeft, {-10, 10}, 1), 27);
  // Clamped to 8..500; a move grab or no zoom changes nothing.
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::BottomRight, {-1000, -1000}, 1), 8);
  EXPECT_FLOAT_EQ(app::text::draggedSize(480, Grab::BottomRight, {1000, 1000}, 1), 500);
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::Move, {10, 10}, 1), 24);
  EXPECT_FLOAT_EQ(app::text::draggedSize(24, Grab::BottomRight, {10, 10}, 0), 24);

  // The anchor corner stays where it was when the text is measured at its new size.
  const gfx::Point baseline{40, 100};
  const app::text::LineMetrics before{200, -20, 5}, after{250, -25, 6};
  for (Grab h : {Grab::TopLeft, Grab::TopRight, Grab::BottomLeft, Grab::BottomRight}) {
    const gfx::Point anchor = app::text::resizeAnchor(h, baseline, before);
    const gfx::Point moved = app::text::baselineKeeping(h, anchor, after);
    const gfx::Point again = app::text::resizeAnchor(h, moved, after);
    EXPECT_FLOAT_EQ(again.x, anchor.x) << int(h);
    EXPECT_FLOAT_EQ(again.y, anchor.y) << int(h);
  }
  // Bottom-right pulled: the top-left corner holds, so the baseline sinks by the growth of the ascent.
  const gfx::Point br = app::text::baselineKeeping(Grab::BottomRight,
                                                   app::text::resizeAnchor(Grab::BottomRight, baseline, before), after);
  EXPECT_FLOAT_EQ(br.x, 40);
  EXPECT_FLOAT_EQ(br.y, 105);
}

}  // namespace
