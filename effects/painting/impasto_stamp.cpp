// Cutting impasto stamps from the brush sheet.
#include "effects/painting/impasto_stamp.h"

#include <new>

#include "effects/painting/brush_orientation.h"
#include "effects/painting/mip_levels.h"

namespace effects::impasto {

namespace {

// The smallest box holding every pixel with alpha; x0 > x1 when there is none.
std::array<int, 4> alphaBox(const gfx::Image& img) {
  std::array<int, 4> b{img.width(), img.height(), -1, -1};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (gfx::alphaOf(img.row(y)[x])) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

}  // namespace

// The halvings are halfSize's, as for every other painter's stamps.
Stamp cutStamp(const gfx::ImageRef& sheet, int i) {
  Stamp st;
  // A stamp short of a level would paint another picture (or none): memory running out ends the run.
  auto cell = gfx::Surface::make(kCell, kCell);
  if (!cell) throw std::bad_alloc();
  if (sheet)
    sheet->readPixels(cell->data(), cell->rowBytes(), gfx::PixelLayout::BGRA_Premul, (i % 8) * kCell, (i / 8) * kCell,
                      kCell, kCell);
  st.levels.push_back(cell->snapshot());
  if (!st.levels.back()) throw std::bad_alloc();
  while (st.levels.back()->width() > 4) {
    gfx::ImageRef half = halfSize(st.levels.back());
    if (!half) throw std::bad_alloc();
    st.levels.push_back(std::move(half));
  }
  for (const auto& level : st.levels) st.boxes.push_back(alphaBox(*level));
  st.angle = brushOrientation(st.levels.front());
  return st;
}

}  // namespace effects::impasto
