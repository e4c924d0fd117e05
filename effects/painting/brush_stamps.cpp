// Cutting a brush sheet into stamps.
#include "effects/painting/brush_stamps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "gfx/pixel.h"
#include "gfx/surface.h"

namespace effects {

std::vector<gfx::ImageRef> cutBrushStamps(const gfx::ImageRef& sheet) {
  std::vector<gfx::ImageRef> stamps;
  if (!sheet || sheet->width() <= 0 || sheet->height() <= 0) return stamps;
  const int n = (sheet->height() / kStampCell) * 8;
  stamps.reserve(size_t(n));
  for (int k = 0; k < n; ++k) {
    const int column = k % 8, row = k / 8;
    if (sheet->width() < (column + 1) * kStampCell || sheet->height() < (row + 1) * kStampCell) break;
    // The cell is copied unfiltered, so the stamp holds the sheet's pixels exactly.
    gfx::ImageRef stamp = sheet->subset({column * kStampCell, row * kStampCell, kStampCell, kStampCell});
    if (!stamp) throw std::bad_alloc();  // a stamp left out would paint another picture
    static constexpr int kProbeY[] = {64, 96, 128, 160, 192};
    bool painted = false;
    for (int y : kProbeY)
      if (gfx::alphaOf(stamp->row(y)[128]) > 10) painted = true;
    if (painted) stamps.push_back(std::move(stamp));
  }
  return stamps;
}

}  // namespace effects

namespace effects {

StampScratch::StampScratch(int side) : side_(std::max(side, 1)), dirty_(side_) {
  surface_ = gfx::Surface::make(side_, side_);
  if (!surface_) throw std::bad_alloc();
  spans_.assign(size_t(side_), {0, side_});
  mask_.resize(size_t(side_));
  whole_ = std::make_unique<gfx::Canvas>(*surface_);
  for (int y = 0; y < side_; y += kBand) {
    auto c = std::make_unique<gfx::Canvas>(*surface_);
    c->clipRect(gfx::Rect{0, float(y), float(side_), float(std::min(y + kBand, side_))});
    bands_.push_back(std::move(c));
  }
  paint_.antiAlias = true;
}

void StampScratch::drawInto(gfx::Canvas& canvas, const gfx::ImageRef& stamp, float angle, float half) {
  canvas.save();
  canvas.translate(float(centre()), float(centre()));
  canvas.rotateRad(angle);
  canvas.drawImageRect(stamp, gfx::Rect{0, 0, float(kStampCell), float(kStampCell)},
                       gfx::Rect{-half, -half, half, half}, gfx::Sampling::mitchell(), &paint_);
  canvas.restore();
}

const gfx::PaddedAlpha& StampScratch::paddedAlpha(const gfx::ImageRef& stamp) {
  auto& slot = alphas_[stamp->uniqueId()];
  if (!slot) slot = std::make_unique<gfx::PaddedAlpha>(*stamp);
  return *slot;
}

bool StampScratch::sampleInto(const gfx::ImageRef& stamp, float angle, uint32_t color, float alpha, float half,
                              int step, int first, const gfx::IRect& window, const rtl::JobContext& job) {
  const float middle = float(centre());
  if (!turned_.prepare(paddedAlpha(stamp), middle, middle, angle, half, gfx::Sampling::mitchell(), surface_->bounds(),
                       first, step, window.y, window.bottom(), window.right()))
    return false;
  const uint32_t paint = gfx::TurnedAlpha::paintColor(gfx::unpremultiply(color), alpha);
  // The prepared area cut to the window: each pixel is sampled alone, so the ones kept get the
  // values the whole draw gives them.
  const gfx::IRect a = turned_.area().intersect(window);
  const int y0 = step > 1 ? first + (std::max(a.y - first, 0) + step - 1) / step * step : a.y;
  const int rows = y0 < a.bottom() ? (a.bottom() - 1 - y0) / step + 1 : 0;
  auto body = [&](int lo, int hi, uint8_t* mask) {
    for (int k = lo; k < hi; ++k) {
      const int y = y0 + k * step;
      auto [x0, x1] = turned_.span(y);
      x0 = std::max(x0, a.x);
      x1 = std::min(x1, a.right());
      if (step > 1) x0 = first + (std::max(x0 - first, 0) + step - 1) / step * step;
      if (x1 <= x0) continue;
      const int n = (x1 - x0 + step - 1) / step;
      turned_.sampleRow(y, x0, step, n, mask);
      uint32_t* row = surface_->row(y);
      for (int i = 0; i < n; ++i) {
        const unsigned m = mask[size_t(i)];
        if (m == 0) continue;
        row[x0 + i * step] = gfx::argb(gfx::mulDiv255(paint >> 24, m), gfx::mulDiv255((paint >> 16) & 0xFF, m),
                                       gfx::mulDiv255((paint >> 8) & 0xFF, m), gfx::mulDiv255(paint & 0xFF, m));
      }
      spans_[size_t(y)] = {x0, x1};
    }
  };
  // Big stamps drawn whole are split by rows among the workers; each row is its own, so the
  // pixels do not depend on how the rows are shared out.
  if (int64_t(rows) * (a.w / step) < kParallelPixels) {
    body(0, rows, mask_.data());
  } else {
    rtl::parallelFor(0, rows, 8, job, [&](const rtl::JobContext&, int lo, int hi) {
      std::vector<uint8_t> mask(size_t(a.w));
      body(lo, hi, mask.data());
    });
  }
  return true;
}

void StampScratch::render(const gfx::ImageRef& stamp, float angle, uint32_t color, float alpha, int size,
                          const rtl::JobContext& job, bool banded, int step, int first, gfx::IRect window) {
  if (!surface_) return;
  const int middle = centre();
  // Only what the previous stamp painted is cleared, the spans of the rows it could reach; the
  // rest is still transparent.
  const int c0 = std::max(middle - dirty_, 0), c1 = std::min(middle + dirty_, side_ - 1);
  for (int y = c0; y <= c1; ++y) {
    const auto [x0, x1] = spans_[size_t(y)];
    if (x1 > x0) std::fill(surface_->row(y) + x0, surface_->row(y) + x1, 0u);
    spans_[size_t(y)] = {0, 0};
  }
  // A turned square reaches half its diagonal from the centre; the cubic taps and the edge's
  // anti-aliasing add a few pixels.
  const int reach = int(std::ceil(size * 0.7072)) + 4;
  dirty_ = reach;
  if (!stamp || stamp->width() <= 0) return;
  // Sampled by hand, the same pixels as the canvas draws, only where they can be painted.
  if (window.empty()) window = surface_->bounds();
  if (sampleInto(stamp, angle, color, alpha, float(size) / 2.0f, std::max(step, 1), first, window, job)) return;
  const int r0 = std::max(middle - reach, 0), r1 = std::min(middle + reach, side_ - 1);
  for (int y = r0; y <= r1; ++y) spans_[size_t(y)] = {r0, r1 + 1};

  paint_.alpha = alpha;
  // The filter takes a straight colour: the photo's premultiplied bytes would tint darker.
  paint_.colorFilter = gfx::ColorFilter::blend(gfx::unpremultiply(color), gfx::Blend::SrcIn);
  const float half = float(size) / 2.0f;
  const int b0 = std::max(middle - reach, 0) / kBand, b1 = std::min(middle + reach, side_ - 1) / kBand;
  if (!banded || b1 - b0 < 3) {
    drawInto(*whole_, stamp, angle, half);
    return;
  }
  rtl::parallelFor(b0, b1 + 1, 1, job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int b = lo; b < hi; ++b) drawInto(*bands_[size_t(b)], stamp, angle, half);
  });
}

}  // namespace effects
