// Cutting impasto stamps from the brush sheet.
#include "effects/painting/impasto_stamp.h"

#include "effects/painting/brush_orientation.h"

namespace effects::impasto {

namespace {

// The smallest box holding every pixel with alpha; x0 > x1 when there is none.
std::array<int, 4> AlphaBox(const gfx::Image& img) {
  std::array<int, 4> b{img.width(), img.height(), -1, -1};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.row(y)[x] >> 24) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

}  // namespace

std::unique_ptr<gfx::Surface> HalveInto(const uint32_t* const* rows, int w2, int h2) {
  auto out = gfx::Surface::make(w2, h2);
  if (!out) return nullptr;
  for (int y = 0; y < h2; ++y) {
    const uint32_t* r0 = rows[2 * y];
    const uint32_t* r1 = rows[2 * y + 1];
    uint32_t* o = out->row(y);
    for (int x = 0; x < w2; ++x) {
      const uint32_t a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
      uint32_t v = 0;
      for (int sh = 0; sh < 32; sh += 8)
        v |= ((((a >> sh) & 0xFF) + ((b >> sh) & 0xFF) + ((c >> sh) & 0xFF) + ((d >> sh) & 0xFF) + 2) / 4) << sh;
      o[x] = v;
    }
  }
  return out;
}

namespace {

gfx::ImageRef Halve(const gfx::ImageRef& img) {
  const int w2 = img->width() / 2, h2 = img->height() / 2;
  if (w2 < 1 || h2 < 1) return nullptr;
  std::vector<const uint32_t*> rows(size_t(img->height()));
  for (int y = 0; y < img->height(); ++y) rows[size_t(y)] = img->row(y);
  auto s = HalveInto(rows.data(), w2, h2);
  return s ? s->snapshot() : nullptr;
}

}  // namespace

Stamp CutStamp(const gfx::ImageRef& sheet, int i) {
  Stamp st;
  auto cell = gfx::Surface::make(kCell, kCell);
  if (!cell) return st;
  if (sheet) sheet->readPixels(cell->data(), cell->rowBytes(), gfx::PixelLayout::BGRA_Premul, (i % 8) * kCell,
                               (i / 8) * kCell, kCell, kCell);
  st.levels.push_back(cell->snapshot());
  while (st.levels.back()->width() > 4) {
    gfx::ImageRef half = Halve(st.levels.back());
    if (!half) break;
    st.levels.push_back(std::move(half));
  }
  for (const auto& level : st.levels) st.boxes.push_back(AlphaBox(*level));
  st.angle = BrushOrientation(st.levels.front());
  return st;
}

}  // namespace effects::impasto
