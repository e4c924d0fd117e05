/*
 * Shrinks pictures to RGB thumbnails by averaging blocks of source pixels, then copies thumbnails
 * onto one page; that copy takes three bytes per pixel, so it relies on the RGB form the first
 * step produces.
 */
#include "resources/generators/contact_sheet.h"

namespace pv::gen {

Raster thumbnail(const Raster& r, int box) {
  // Capped at 1 so small pictures are not enlarged: in a box of 200, 400x100 becomes 200x50 but
  // 50x50 stays.
  const double s = std::min(1.0, std::min(double(box) / r.w, double(box) / r.h));
  const int w = std::max(1, int(r.w * s)), h = std::max(1, int(r.h * s));
  Raster out(w, h, 3);
  for (int ty = 0; ty < h; ++ty) {
    // Each block starts where the last one ended, so no row is skipped or counted twice: 5 rows
    // into 2 give 0-1 and 2-4.
    const int y0 = int(int64_t(ty) * r.h / h), y1 = std::max(y0 + 1, int(int64_t(ty + 1) * r.h / h));
    for (int tx = 0; tx < w; ++tx) {
      const int x0 = int(int64_t(tx) * r.w / w), x1 = std::max(x0 + 1, int(int64_t(tx + 1) * r.w / w));
      double acc[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint8_t* p = r.row(y);
        for (int x = x0; x < x1; ++x) {
          const uint8_t* q = p + size_t(x) * r.channels;
          const float a = r.channels == 4 ? q[3] / 255.0f : 1.0f;
          // Squares are 16 source pixels wide, so they shrink with the picture.
          const float bg = ((x / 16 + y / 16) & 1) ? 150.0f : 110.0f;
          for (int c = 0; c < 3; ++c) acc[c] += lerp(bg, r.channels == 1 ? q[0] : q[c], a);
        }
      }
      const double n = double(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) out.row(ty)[3 * tx + c] = to8(float(acc[c] / n));
    }
  }
  return out;
}

Raster contactSheet(const std::vector<Raster>& thumbs) {
  int cw = 1, ch = 1;
  for (const Raster& t : thumbs) {
    cw = std::max(cw, t.w);
    ch = std::max(ch, t.h);
  }
  const int pad = 8, cols = 8;
  // Rounds up: 9 thumbnails take 2 rows, and none leave a bare strip 8 pixels high.
  const int rows = (int(thumbs.size()) + cols - 1) / cols;
  Raster page(cols * (cw + pad) + pad, rows * (ch + pad) + pad, 3);
  std::fill(page.px.begin(), page.px.end(), uint8_t(40));
  for (size_t i = 0; i < thumbs.size(); ++i) {
    const Raster& t = thumbs[i];
    const int ox = pad + int(i % cols) * (cw + pad), oy = pad + int(i / cols) * (ch + pad);
    for (int y = 0; y < t.h; ++y) std::copy(t.row(y), t.row(y) + 3 * t.w, page.row(oy + y) + 3 * ox);
  }
  return page;
}

}  // namespace pv::gen
