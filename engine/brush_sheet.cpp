#include "engine/brush_sheet.h"

#include <algorithm>
#include <cstring>

#include "gfx/canvas.h"
#include "gfx/pixel_buffer.h"

namespace engine {

namespace {

// The cell rectangle inside its own row strip (the row's vertical offset left out).
gfx::Rect placeInRow(int column, int w, int h) {
  const double s = std::min(double(kBrushCellSize) / w, double(kBrushCellSize) / h);
  const double dw = w * s, dh = h * s;
  const double left = double(kBrushCellSize) * column + (kBrushCellSize - dw) / 2;
  const double top = (kBrushCellSize - dh) / 2;
  return {float(left), float(top), float(left + dw), float(top + dh)};
}

}  // namespace

gfx::Rect brushCellRect(int index, int w, int h) {
  gfx::Rect r = placeInRow(index % kBrushSheetColumns, w, h);
  const float rowTop = float(kBrushCellSize) * float(index / kBrushSheetColumns);
  r.t += rowTop;
  r.b += rowTop;
  return r;
}

bool BrushSheetBuilder::add(const gfx::ImageRef& picture) {
  if (!picture || picture->width() <= 0 || picture->height() <= 0) return false;
  if (count_ >= maxCount_) return false;
  const int column = count_ % kBrushSheetColumns;
  if (column == 0) {
    auto strip = gfx::Surface::make(kBrushSheetWidth, kBrushCellSize);
    if (!strip) return false;
    rows_.push_back(std::move(strip));
  }
  // Row offsets are whole multiples of the cell size, so drawing into a strip gives the same pixels
  // as drawing onto the whole sheet.
  gfx::Canvas canvas(*rows_.back());
  const gfx::Rect src{0, 0, float(picture->width()), float(picture->height())};
  canvas.drawImageRect(picture, src, placeInRow(column, picture->width(), picture->height()), gfx::Sampling::linear());
  ++count_;
  return true;
}

gfx::ImageRef BrushSheetBuilder::finish() {
  auto rows = std::move(rows_);
  rows_.clear();
  count_ = 0;
  if (rows.empty()) return nullptr;
  const int64_t height = int64_t(rows.size()) * kBrushCellSize;
  if (height > gfx::kMaxSide || !gfx::sizeAllowed(kBrushSheetWidth, int(height))) return nullptr;
  auto sheet = gfx::PixelBuffer::allocate(kBrushSheetWidth, int(height), false);
  if (!sheet) return nullptr;
  for (size_t r = 0; r < rows.size(); ++r) {
    const gfx::Surface& strip = *rows[r];
    for (int y = 0; y < kBrushCellSize; ++y)
      std::memcpy(sheet->row(int(r) * kBrushCellSize + y), strip.row(y), sheet->rowBytes());
    rows[r].reset();  // keeps the peak near one sheet
  }
  return gfx::Image::adopt(std::move(*sheet));
}

}  // namespace engine
