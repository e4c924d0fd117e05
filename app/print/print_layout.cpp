/*
 * Works out where a page and its picture go, once in preview box pixels and once in printer
 * pixels. Both paths take the same margin, scaling mode and fallback dpi, so a change to one mode
 * usually needs its twin changed too. The preview goes through millimetres and one scale, while
 * the print placement converts the margin with the printer's dpi on each axis.
 */
#include "app/print/print_layout.h"

#include <algorithm>
#include <cmath>

namespace app::print {

namespace {

constexpr double kA4W = 210, kA4H = 297;
// The preview keeps 20 pixels round the page.
constexpr float kPreviewBorder = 40;
// A picture dpi below 1 is taken for the screen's.
constexpr double kFallbackImageDpi = 96;

// The finite test also catches NaN, which passes the comparison with 1.
double pictureDpi(double imageDpi) { return imageDpi < 1 || !std::isfinite(imageDpi) ? kFallbackImageDpi : imageDpi; }

gfx::Rect centredOn(float cx, float cy, float w, float h) { return gfx::Rect::xywh(cx - w / 2, cy - h / 2, w, h); }

}  // namespace

// One infinite value makes the sum infinite, so a single test covers both; NaN already fails the
// comparisons.
bool usableDpi(double dpiX, double dpiY) { return dpiX > 10 && dpiY > 10 && std::isfinite(dpiX + dpiY); }

// The landscape flag counts only for the A4 fallback; a usable printer's page size is taken as
// given.
PageMm pageSizeMm(bool havePrinter, double pagePxW, double pagePxH, double dpiX, double dpiY, bool landscape) {
  if (!havePrinter || !usableDpi(dpiX, dpiY) || !(pagePxW > 0) || !(pagePxH > 0))
    return landscape ? PageMm{kA4H, kA4W, {}} : PageMm{kA4W, kA4H, {}};
  return {pagePxW / dpiX * kMmPerInch, pagePxH / dpiY * kMmPerInch, {}};
}

std::optional<PreviewLayout> previewLayout(float boxW, float boxH, PageMm page, double marginMm, Scaling mode,
                                           int pictureW, int pictureH, double imageDpi) {
  if (boxW < 1 || boxH < 1 || !(page.w > 0) || !(page.h > 0)) return std::nullopt;
  // Box pixels per millimetre: A4 upright in a 460 x 634 box gives min(420 / 210, 594 / 297) = 2.
  // A box under 40 pixels gives 0 rather than a negative, inside-out page.
  const float s = std::max(0.0f,
                           std::min((boxW - kPreviewBorder) / float(page.w), (boxH - kPreviewBorder) / float(page.h)));
  PreviewLayout out;
  const float pw = float(page.w) * s, ph = float(page.h) * s;
  out.page = centredOn(boxW / 2, boxH / 2, pw, ph);
  const EdgesMm& u = page.unprintable;
  out.printable = {out.page.l + float(u.left + marginMm) * s, out.page.t + float(u.top + marginMm) * s,
                   out.page.r - float(u.right + marginMm) * s, out.page.b - float(u.bottom + marginMm) * s};
  // Margins that eat up the page, or a picture without size, still give a page to draw, with the
  // picture left at its default.
  if (out.printable.empty() || pictureW <= 0 || pictureH <= 0) return out;
  const float cx = (out.printable.l + out.printable.r) / 2, cy = (out.printable.t + out.printable.b) / 2;
  switch (mode) {
    case Scaling::StretchToFill: out.picture = out.printable; break;
    case Scaling::OriginalSize: {
      // A 960-pixel width at 96 dpi is 254 mm, so 508 box pixels at s = 2. The result may reach
      // beyond the printable area.
      const float k = s * float(kMmPerInch / pictureDpi(imageDpi));
      out.picture = centredOn(cx, cy, float(pictureW) * k, float(pictureH) * k);
      break;
    }
    case Scaling::BestFit: {
      // The smaller ratio keeps the proportions; small pictures are enlarged as well.
      const float k = std::min(out.printable.width() / float(pictureW), out.printable.height() / float(pictureH));
      out.picture = centredOn(cx, cy, float(pictureW) * k, float(pictureH) * k);
      break;
    }
  }
  return out;
}

std::optional<gfx::Rect> printPlacement(const gfx::Rect& printablePx, double dpiX, double dpiY, double marginMm,
                                        Scaling mode, int pictureW, int pictureH, double imageDpi) {
  // Written as negated comparisons so that NaN sizes are refused too.
  if (!usableDpi(dpiX, dpiY) || pictureW <= 0 || pictureH <= 0 || !(printablePx.width() >= 1) ||
      !(printablePx.height() >= 1))
    return std::nullopt;
  const double mx = dpiX / kMmPerInch * marginMm, my = dpiY / kMmPerInch * marginMm;
  const double l = printablePx.l + mx, t = printablePx.t + my, r = printablePx.r - mx, b = printablePx.b - my;
  if (!(r - l >= 1) || !(b - t >= 1)) return std::nullopt;
  switch (mode) {
    case Scaling::StretchToFill: return gfx::Rect{float(l), float(t), float(r), float(b)};
    case Scaling::OriginalSize: {
      const double f = dpiX / pictureDpi(imageDpi);
      return centredOn((printablePx.l + printablePx.r) / 2, (printablePx.t + printablePx.b) / 2, float(pictureW * f),
                       float(pictureH * f));
    }
    case Scaling::BestFit: break;
  }
  const double k = std::min((r - l) / pictureW, (b - t) / pictureH);
  const double w = pictureW * k, h = pictureH * k;
  // Half the size is rounded, not the corner: a width of 333 centred on 500 starts at 500 - 167 =
  // 333.
  const double left = (l + r) / 2 - std::round(w / 2), top = (t + b) / 2 - std::round(h / 2);
  return gfx::Rect::xywh(float(left), float(top), float(w), float(h));
}

}  // namespace app::print
