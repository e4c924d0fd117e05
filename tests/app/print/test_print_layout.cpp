// Page sizes and the picture's place on the preview and on paper.
#include <gtest/gtest.h>

#include "app/print/print_layout.h"

namespace {

using app::print::Scaling;

// A4 at 300 dpi, all of it printable.
const gfx::Rect kA4Dots{0, 0, 2480, 3508};

TEST(PrintLayout, PageSizeComesFromThePrinterOrFallsBackToA4) {
  const struct {
    const char* what;
    bool printer;
    double pxW, pxH, dpiX, dpiY;
    bool landscape;
    double w, h;
  } cases[] = {
      {"no printer", false, 2550, 3300, 300, 300, false, 210, 297},
      {"no printer, landscape", false, 2550, 3300, 300, 300, true, 297, 210},
      {"Letter at 300 dpi", true, 2550, 3300, 300, 300, false, 215.9, 279.4},
      {"dpi of 10 is not usable", true, 2550, 3300, 10, 300, false, 210, 297},
      {"dpi of 0", true, 2550, 3300, 0, 0, true, 297, 210},
      {"unequal dpi", true, 2400, 2400, 300, 600, false, 203.2, 101.6},
  };
  for (const auto& c : cases) {
    const app::print::PageMm p = app::print::pageSizeMm(c.printer, c.pxW, c.pxH, c.dpiX, c.dpiY, c.landscape);
    EXPECT_NEAR(p.w, c.w, 1e-9) << c.what;
    EXPECT_NEAR(p.h, c.h, 1e-9) << c.what;
  }
}

TEST(PrintLayout, PicturePlacementOnPaper) {
  // A4 at 300 dpi: 2480 x 3508 dots; a margin of 25.4 mm is 300 dots.
  const struct {
    const char* what;
    double dpi, margin;
    Scaling mode;
    int w, h;
    double imageDpi;
    gfx::Rect expected;
  } cases[] = {
      {"original size at the printer's dpi: one dot per pixel",
       300,
       10,
       Scaling::OriginalSize,
       1000,
       500,
       300,
       {740, 1504, 1740, 2004}},
      {"original size at half the dpi: 2 x 2 dots per pixel",
       300,
       10,
       Scaling::OriginalSize,
       1000,
       500,
       150,
       {240, 1254, 2240, 2254}},
      {"original size larger than the page reaches past the margins",
       300,
       25.4,
       Scaling::OriginalSize,
       3000,
       100,
       300,
       {-260, 1704, 2740, 1804}},
      {"original size with no dpi takes 96", 300, 0, Scaling::OriginalSize, 96, 96, 0, {1090, 1604, 1390, 1904}},
      {"best fit, landscape picture on portrait page: full width, centred",
       300,
       25.4,
       Scaling::BestFit,
       400,
       200,
       300,
       {300, 1284, 2180, 2224}},
      {"stretch fills the printable area", 300, 25.4, Scaling::StretchToFill, 10, 10, 300, {300, 300, 2180, 3208}},
      {"margin 0: the whole page", 300, 0, Scaling::StretchToFill, 10, 10, 300, {0, 0, 2480, 3508}},
  };
  for (const auto& c : cases) {
    const auto r = app::print::printPlacement(kA4Dots, c.dpi, c.dpi, c.margin, c.mode, c.w, c.h, c.imageDpi);
    ASSERT_TRUE(r) << c.what;
    EXPECT_NEAR(r->l, c.expected.l, 1e-3) << c.what;
    EXPECT_NEAR(r->t, c.expected.t, 1e-3) << c.what;
    EXPECT_NEAR(r->r, c.expected.r, 1e-3) << c.what;
    EXPECT_NEAR(r->b, c.expected.b, 1e-3) << c.what;
  }
}

TEST(PrintLayout, TheMarginIsMeasuredFromWhatThePrinterCanPrintOn) {
  // A printer that cannot print on 60 dots at the sides and 45 at the top and bottom.
  const gfx::Rect printable{60, 45, 2420, 3463};
  // Best fit with a margin of 25.4 mm (300 dots): the picture fills the width inside both strips.
  auto r = app::print::printPlacement(printable, 300, 300, 25.4, Scaling::BestFit, 400, 200, 300);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->l, 360, 1e-3);
  EXPECT_NEAR(r->r, 2120, 1e-3);
  EXPECT_NEAR((r->t + r->b) / 2, 1754, 1);
  // A margin of 0 still keeps the picture on what can be printed.
  r = app::print::printPlacement(printable, 300, 300, 0, Scaling::StretchToFill, 10, 10, 300);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->l, 60, 1e-3);
  EXPECT_NEAR(r->t, 45, 1e-3);
  EXPECT_NEAR(r->r, 2420, 1e-3);
  EXPECT_NEAR(r->b, 3463, 1e-3);
  // Original size is centred on the printable part.
  r = app::print::printPlacement({100, 0, 2480, 3508}, 300, 300, 10, Scaling::OriginalSize, 1000, 500, 300);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->l, 790, 1e-3);
  // The preview insets the printable part by the strips and the margin alike.
  app::print::PageMm a4{210, 297, {}};
  a4.unprintable = {5, 4, 5, 4};
  const auto p = app::print::previewLayout(250, 337, a4, 10, Scaling::BestFit, 400, 200, 300);
  ASSERT_TRUE(p && p->picture);
  EXPECT_FLOAT_EQ(p->printable.l, 35);
  EXPECT_FLOAT_EQ(p->printable.t, 34);
  EXPECT_FLOAT_EQ(p->picture->width(), 180);
}

TEST(PrintLayout, NothingIsPrintedWithoutAPrintableAreaOrAUsableDpi) {
  // 105 mm on each side of a 210 mm wide page leaves no width.
  for (Scaling mode : {Scaling::BestFit, Scaling::StretchToFill, Scaling::OriginalSize})
    EXPECT_FALSE(app::print::printPlacement(kA4Dots, 300, 300, 105, mode, 100, 100, 300));
  EXPECT_FALSE(app::print::printPlacement(kA4Dots, 300, 300, 500, Scaling::BestFit, 100, 100, 300));
  EXPECT_FALSE(app::print::printPlacement(kA4Dots, 0, 0, 10, Scaling::OriginalSize, 100, 100, 300));
  EXPECT_FALSE(app::print::printPlacement(kA4Dots, 300, 300, 10, Scaling::BestFit, 0, 100, 300));
}

TEST(PrintLayout, PreviewPlacesPageAndPicture) {
  // A 250 x 337 box holds an A4 page at one pixel per millimetre.
  const app::print::PageMm a4{210, 297, {}};
  auto p = app::print::previewLayout(250, 337, a4, 10, Scaling::BestFit, 400, 200, 300);
  ASSERT_TRUE(p && p->picture);
  EXPECT_FLOAT_EQ(p->page.l, 20);
  EXPECT_FLOAT_EQ(p->page.r, 230);
  EXPECT_FLOAT_EQ(p->printable.l, 30);
  EXPECT_FLOAT_EQ(p->printable.b, 307);
  // Best fit: the printable width (190), centred vertically.
  EXPECT_FLOAT_EQ(p->picture->width(), 190);
  EXPECT_FLOAT_EQ((p->picture->t + p->picture->b) / 2, 168.5f);
  // Original size at 254 dpi: a 254-pixel picture is 25.4 mm, so 25.4 preview pixels.
  p = app::print::previewLayout(250, 337, a4, 10, Scaling::OriginalSize, 254, 254, 254);
  ASSERT_TRUE(p && p->picture);
  EXPECT_NEAR(p->picture->width(), 25.4, 1e-4);
  // A margin past half the page: the page is drawn, no picture.
  p = app::print::previewLayout(250, 337, a4, 120, Scaling::BestFit, 400, 200, 300);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->picture);
  EXPECT_FALSE(app::print::previewLayout(0, 337, a4, 10, Scaling::BestFit, 400, 200, 300));
}

}  // namespace
