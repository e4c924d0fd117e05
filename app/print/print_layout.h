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

// The strips along the paper's edges that the printer cannot print on, in millimetres.
struct EdgesMm {
  double left = 0, top = 0, right = 0, bottom = 0;
};
struct PageMm {
  double w = 0, h = 0;
  EdgesMm unprintable;
};
// The page in millimetres: from the printer's page in device pixels and its resolution, or A4 (turned
// for landscape) without a printer or with a resolution that is not usable. Nothing unprintable is
// set: the caller adds what the printer reports.
PageMm pageSizeMm(bool havePrinter, double pagePxW, double pagePxH, double dpiX, double dpiY, bool landscape);

// What the preview draws in a box of boxW x boxH: the page, its printable part (the margin is measured
// from the edge of what the printer can print on) and the picture, clipped to the printable part. No
// picture rectangle when the margin leaves nothing to print on.
struct PreviewLayout {
  gfx::Rect page, printable;
  std::optional<gfx::Rect> picture;
};
std::optional<PreviewLayout> previewLayout(float boxW, float boxH, PageMm page, double marginMm, Scaling mode,
                                           int pictureW, int pictureH, double imageDpi);

// Where the picture goes on paper, in device pixels from the paper's top-left at dpiX x dpiY, given the
// part of the paper the printer can print on; the margin is measured inside that part, so that a small
// margin never cuts the picture. "Original Size" is centred on that part and may reach past the
// margins. Nothing when the margin leaves no room, the resolution is not usable or the picture is empty.
std::optional<gfx::Rect> printPlacement(const gfx::Rect& printablePx, double dpiX, double dpiY, double marginMm,
                                        Scaling mode, int pictureW, int pictureH, double imageDpi);

}  // namespace app::print
