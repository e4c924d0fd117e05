// Brush stamps cut from a brush sheet (256-pixel cells, eight to a row, numbered row by row).
// Only a stamp's alpha matters to the painters: they tint it with a colour filter when they draw it.
#pragma once
#include <vector>

#include "gfx/image.h"

namespace effects {

inline constexpr int kStampCell = 256;

// The sheet's cells as 256 x 256 stamps, in cell order. Cells are read while they fit the sheet
// (the first one that does not ends the cutting); a cell is kept only when its centre column is
// painted (alpha above 10 at y = 64, 96, 128, 160 or 192 of x = 128). Empty for a missing sheet.
std::vector<gfx::ImageRef> cutBrushStamps(const gfx::ImageRef& sheet);

}  // namespace effects

#include <cstdint>
#include <memory>

#include <unordered_map>
#include <utility>

#include "gfx/canvas.h"
#include "gfx/surface.h"
#include "gfx/turned_alpha.h"
#include "rtl/parallel.h"

namespace effects {

// A square scratch surface that stamps are rendered into, centred on (C, C), one at a time.
// Turned stamps are sampled straight into it, pixel for pixel as a canvas draw makes them, and only
// inside their edges. The rest (unturned ones) go through the canvas; large ones in bands of rows
// at once, each band through its own clipped canvas.
class StampScratch {
public:
  // Side S; nothing usable (ok() false) when memory is short.
  explicit StampScratch(int side);
  bool ok() const { return surface_ != nullptr; }
  int side() const { return side_; }
  int centre() const { return side_ / 2; }
  uint32_t* row(int y) { return surface_->row(y); }
  const gfx::Surface& surface() const { return *surface_; }

  // Clears what the previous stamp covered, then draws `stamp` turned by `angle` (radians),
  // `size` pixels square, its colours replaced by `colour` (a premultiplied pixel of the photo, its
  // own alpha kept; SrcIn blend filter), at `alpha`, with cubic resampling (B = C = 1/3).
  // With `step` above 1 only the pixels whose row and column are `first` plus a multiple of `step`
  // are rendered (those a coarse score reads), the others are left transparent. A non-empty `window`
  // limits the turned stamps sampled by hand to its pixels (those a caller reads); the rest stays
  // transparent.
  void render(const gfx::ImageRef& stamp, float angle, uint32_t color, float alpha, int size,
              const rtl::JobContext& job, bool banded = true, int step = 1, int first = 0, gfx::IRect window = {});
  // The columns [first, second) of row y outside which the last stamp left nothing.
  std::pair<int, int> span(int y) const { return spans_[size_t(y)]; }

private:
  static constexpr int kBand = 16;
  static constexpr int64_t kParallelPixels = 96 * 96;  // sampled pixels worth sharing among the workers
  void drawInto(gfx::Canvas& canvas, const gfx::ImageRef& stamp, float angle, float half);
  const gfx::PaddedAlpha& paddedAlpha(const gfx::ImageRef& stamp);
  // Samples the turned stamp's alpha straight into the scratch; false when only the canvas can draw it.
  bool sampleInto(const gfx::ImageRef& stamp, float angle, uint32_t color, float alpha, float half, int step, int first,
                  const gfx::IRect& window, const rtl::JobContext& job);
  int side_;
  std::unique_ptr<gfx::Surface> surface_;
  std::unique_ptr<gfx::Canvas> whole_;
  std::vector<std::unique_ptr<gfx::Canvas>> bands_;
  gfx::Paint paint_;
  int dirty_;  // half-size of the square around the centre that the last stamp may have touched
  std::vector<std::pair<int, int>> spans_;
  std::unordered_map<uint64_t, std::unique_ptr<gfx::PaddedAlpha>> alphas_;  // by the stamp's id
  gfx::TurnedAlpha turned_;
  std::vector<uint8_t> mask_;
};

}  // namespace effects
