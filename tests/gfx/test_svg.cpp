// SVG rendering: scaling to the asked size, tinting that keeps coverage, refusing bad input quietly.
#include <gtest/gtest.h>

#include <string>

#include "gfx/pixel.h"
#include "gfx/svg.h"

using namespace gfx;

namespace {

const std::string kSquare = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                            R"(<rect x="6" y="6" width="12" height="12" fill="#FF0000"/></svg>)";
const std::string kCircle = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                            R"(<circle cx="12" cy="12" r="7.3" fill="#3366CC" fill-opacity="0.8"/></svg>)";
const std::string kCross =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor")"
    R"( stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M18 6 6 18"/></svg>)";

uint32_t px(const Image& img, int x, int y) { return img.row(y)[x]; }

}  // namespace

TEST(Svg, SquareScalesToTheAskedSize) {
  const ImageRef img = renderSvg(kSquare, 48, 48);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width(), 48);
  ASSERT_EQ(img->height(), 48);
  // The 12-unit square at 6 becomes exactly pixels 12..35 (edges on pixel boundaries: no partial coverage).
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const bool inside = x >= 12 && x < 36 && y >= 12 && y < 36;
      ASSERT_EQ(px(*img, x, y), inside ? 0xFFFF0000u : 0u) << x << "," << y;
    }
  // Non-square target: the document keeps its aspect and is centred.
  const ImageRef wide = renderSvg(kSquare, 96, 48);
  ASSERT_TRUE(wide);
  for (auto [x, inside] : {std::pair{35, false}, {36, true}, {59, true}, {60, false}})
    EXPECT_EQ(px(*wide, x, 24), inside ? 0xFFFF0000u : 0u) << x;
  EXPECT_EQ(px(*wide, 48, 11), 0u);
  EXPECT_EQ(px(*wide, 48, 12), 0xFFFF0000u);
}

TEST(Svg, TintReplacesColorAndKeepsCoverage) {
  const ImageRef plain = renderSvg(kCircle, 40, 40);
  ASSERT_TRUE(plain);
  struct Case {
    Color tint;
  } const cases[] = {{0xFF00FF00}, {0x80FF8000}, {0x00FFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint);
    const ImageRef t = renderSvg(kCircle, 40, 40, c.tint);
    ASSERT_TRUE(t);
    const uint32_t pm = premultiply(c.tint);
    int partial = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const unsigned a = alphaOf(px(*plain, x, y));
        const uint32_t want = argb(mulDiv255(alphaOf(pm), a), mulDiv255(redOf(pm), a), mulDiv255(greenOf(pm), a),
                                   mulDiv255(blueOf(pm), a));
        ASSERT_EQ(px(*t, x, y), want) << x << "," << y;
        ASSERT_EQ(clampToAlpha(want), want);
        partial += a > 0 && a < 204;
      }
    EXPECT_GT(partial, 0);  // the anti-aliased rim went through the tint too
  }
  // The untinted circle carries its own colour at 80 % opacity (cairo may round premultiplication down).
  const uint32_t centre = px(*plain, 20, 20), want = premultiply(0xCC3366CC);
  EXPECT_EQ(alphaOf(centre), 0xCC);
  EXPECT_NEAR(redOf(centre), redOf(want), 1);
  EXPECT_NEAR(greenOf(centre), greenOf(want), 1);
  EXPECT_NEAR(blueOf(centre), blueOf(want), 1);
}

TEST(Svg, StrokedPathIconCoversTheDiagonal) {
  const ImageRef img = renderSvg(kCross, 24, 24, Color(0xFF000000));
  ASSERT_TRUE(img);
  for (int i = 7; i <= 16; ++i) {
    // Pixel (i, 23 - i) has its centre on the line from (18,6) to (6,18).
    EXPECT_GE(alphaOf(px(*img, i, 23 - i)), 200) << i;
    EXPECT_EQ(px(*img, i, 23 - i) & 0xFFFFFFu, 0u) << i;  // tinted black
    if (i < 10 || i > 13) {
      EXPECT_EQ(alphaOf(px(*img, i, i)), 0) << i;  // the other diagonal, away from the centre
    }
  }
  // Round caps reach one unit past the ends, no further.
  EXPECT_GT(alphaOf(px(*img, 18, 5)), 0);
  EXPECT_EQ(alphaOf(px(*img, 20, 3)), 0);
  EXPECT_EQ(alphaOf(px(*img, 3, 20)), 0);
  EXPECT_EQ(alphaOf(px(*img, 0, 0)), 0);
}

TEST(Svg, BadInputGivesNullQuietly) {
  const std::string notSvg[] = {"", "not an svg at all", "<svg xmlns=\"http://www.w3.org/2000/svg\"",
                                "<html><body/></html>", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)};
  testing::internal::CaptureStderr();
  for (const std::string& s : notSvg) EXPECT_FALSE(renderSvg(s, 24, 24)) << s;
  for (auto [w, h] : {std::pair{0, 24}, {24, 0}, {-5, 24}, {40000, 10}}) EXPECT_FALSE(renderSvg(kSquare, w, h));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(renderSvg(kSquare, 1, 1));
}
