// Page geometry for printing the result picture on one page: the page size the preview shows, and where
// the picture goes on the preview and on paper for each scaling mode.
#pragma once
#include <optional>

#include "gfx/types.h"

namespace app::print {

enum class Scaling { BestFit = 0, StretchToFill = 1, OriginalSize = 2 };

inline constexpr double kRequestedDpi = 300;
inline constexpr double kDefaultImageDpi = 300;
inline constexpr double kDefaultMarginMm = 10;
inline constexpr double kMmPerInch = 25.4;

// A printer's resolution is trusted only above 10 dots per inch in both directions; the preview and the
// print use the same test.
bool usableDpi(double dpiX, double dpiY);

struct PageMm {
  double w = 0, h = 0;
};
// The page in millimetres: from the printer's page in device pixels and its resolution, or A4 (turned
// for landscape) without a printer or with a resolution that is not usable.
PageMm pageSizeMm(bool havePrinter, double pagePxW, double pagePxH, double dpiX, double dpiY, bool landscape);

// What the preview draws in a box of boxW x boxH: the page, its printable part and the picture (which
// is clipped to the printable part). No picture rectangle when the margin leaves nothing to print on.
struct PreviewLayout {
  gfx::Rect page, printable;
  std::optional<gfx::Rect> picture;
};
std::optional<PreviewLayout> previewLayout(float boxW, float boxH, PageMm page, double marginMm, Scaling mode,
                                           int pictureW, int pictureH, double imageDpi);

// Where the picture goes on paper, in device pixels of a page of pageW x pageH at dpiX x dpiY. "Original
// Size" is centred on the page and may reach past the margins. Nothing when the margin leaves no
// printable area, the resolution is not usable or the picture is empty.
std::optional<gfx::Rect> printPlacement(int pageW, int pageH, double dpiX, double dpiY, double marginMm, Scaling mode,
                                        int pictureW, int pictureH, double imageDpi);

}  // namespace app::print
