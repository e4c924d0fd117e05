// Brush sheets: brush pictures packed into 256-pixel square cells, eight to a row, on a transparent
// 2048-pixel-wide sheet. The stroke painters cut their stamps from such sheets.
#pragma once
#include <memory>
#include <vector>

#include "gfx/image.h"
#include "gfx/surface.h"
#include "gfx/types.h"

namespace engine {

inline constexpr int kBrushCellSize = 256;
inline constexpr int kBrushSheetColumns = 8;
inline constexpr int kBrushSheetWidth = kBrushCellSize * kBrushSheetColumns;
// The most cells a sheet of the tallest drawable height holds (127 rows); more brushes than this
// would only come from a hostile or mistaken archive.
inline constexpr int kMaxBrushCount = (gfx::kMaxSide / kBrushCellSize) * kBrushSheetColumns;

// Where a w x h picture goes when it is brush `index`: centred in its cell at the largest size that
// fits, aspect kept, small pictures enlarged. Coordinates are fractional on purpose.
gfx::Rect brushCellRect(int index, int w, int h);

// Builds a sheet one picture at a time. Each row of cells is drawn into its own strip, so only one
// source picture is held at a time and the sheet's height need not be known in advance.
class BrushSheetBuilder {
public:
  explicit BrushSheetBuilder(int maxCount = kMaxBrushCount) : maxCount_(maxCount) {}

  // Draws the picture into the next cell. False when the sheet is full or memory is short; an empty
  // picture is refused too and takes no cell.
  bool add(const gfx::ImageRef& picture);
  int count() const { return count_; }
  // The sheet, 2048 x 256 per started row; null when nothing was added or the sheet cannot be had.
  // The builder is empty afterwards.
  gfx::ImageRef finish();

private:
  int maxCount_;
  int count_ = 0;
  std::vector<std::unique_ptr<gfx::Surface>> rows_;
};

}  // namespace engine
