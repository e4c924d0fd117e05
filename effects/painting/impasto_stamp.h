// Impasto stamps: a cell of the brush sheet and its halvings, and the square scratch strokes are rendered into.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/painting/stamp_compositing.h"
#include "gfx/image.h"
#include "gfx/surface.h"

namespace effects::impasto {

constexpr int kCell = 256;  // brush-sheet cell
constexpr int kReliefStrength = 30;

// A stamp and its halvings, so that small strokes are drawn from a picture near their size.
struct Stamp {
  std::vector<gfx::ImageRef> levels;      // 256, 128, 64 ... 4 pixels
  std::vector<std::array<int, 4>> boxes;  // per level: columns and rows with any alpha (x0, y0, x1, y1)
  float angle = 0;                        // principal axis of its alpha

  size_t levelFor(float size) const {
    size_t l = 0;
    while (l + 1 < levels.size() && float(levels[l + 1]->width()) >= size) ++l;
    return l;
  }
};

// Cell i of the sheet as a 256 x 256 stamp; what lies beyond the sheet stays transparent.
Stamp cutStamp(const gfx::ImageRef& sheet, int i);

// The square one band renders its strokes into, centred on (C, C). Stamps are sampled by hand
// (bilinear, from the halving nearest above the stroke's size), and only at the pixels asked for: a
// test needs every checkStep-th row and column of its window, a stroke being laid the whole square.
class Scratch {
public:
  explicit Scratch(int side) : side_(side) {
    surface_ = gfx::Surface::make(side, side);
    if (!surface_) return;
    rows_.resize(size_t(side));
    for (int y = 0; y < side; ++y) rows_[size_t(y)] = surface_->row(y);
  }
  bool ok() const { return surface_ != nullptr; }
  int centre() const { return side_ / 2; }
  int side() const { return side_; }
  const uint32_t* row(int y) const { return rows_[size_t(y)]; }

  // Stamp `st` turned by `angle`, `size` pixels square, its colour replaced by `colour` (a straight
  // colour) at `opacity`, written to the pixels of rows and columns y0..y1, x0..x1 that are multiples
  // of `step`; those the stamp does not reach become transparent.
  void render(const Stamp& st, float angle, uint32_t color, float opacity, int size, int y0, int y1, int x0, int x1,
              int step) {
    const size_t level = st.levelFor(float(size));
    const gfx::Image& img = *st.levels[level];
    const auto& box = st.boxes[level];
    const int texels = img.width();
    const float k = float(texels) / float(size), half = float(size) / 2.0f;
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float alpha = opacity * float(gfx::alphaOf(color)) / 255.0f;
    const float cr = float(gfx::redOf(color)), cg = float(gfx::greenOf(color)), cb = float(gfx::blueOf(color));
    const int mid = centre();
    auto up = [step](int v) { return ((std::max(v, 0) + step - 1) / step) * step; };
    y1 = std::min(y1, side_ - 1);
    x1 = std::min(x1, side_ - 1);
    // Along a row u and v are linear in sx: only the columns where both can reach the stamp's
    // painted box (widened by the filter's tap) are sampled; the rest are transparent.
    const float uStep = ca * k, vStep = -sa * k;
    auto clip = [](float a, float b, float lo, float hi, float& from, float& to) {
      if (std::abs(a) < 1e-9f) {
        if (b <= lo || b >= hi) from = 1, to = 0;
        return;
      }
      float s0 = (lo - b) / a, s1 = (hi - b) / a;
      if (s0 > s1) std::swap(s0, s1);
      from = std::max(from, s0);
      to = std::min(to, s1);
    };
    for (int sy = up(y0); sy <= y1; sy += step) {
      uint32_t* out = rows_[size_t(sy)];
      const float dy = float(sy - mid) + 0.5f;
      // u = uStep * sx + uStart, v = vStep * sx + vStart
      const float uStart = (ca * (0.5f - float(mid)) + sa * dy + half) * k - 0.5f;
      const float vStart = (-sa * (0.5f - float(mid)) + ca * dy + half) * k - 0.5f;
      float from = float(x0) - 1, to = float(x1) + 1;
      clip(uStep, uStart, float(box[0]) - 1, float(box[2]) + 1, from, to);
      clip(vStep, vStart, float(box[1]) - 1, float(box[3]) + 1, from, to);
      const int a0 = from <= to ? int(std::floor(from)) - 1 : x1 + 1, a1 = from <= to ? int(std::ceil(to)) + 1 : x1;
      for (int sx = up(x0); sx <= x1; sx += step) {
        if (sx < a0 || sx > a1) {
          out[sx] = 0;
          continue;
        }
        const float a = sampleAlpha(img, texels, uStep * float(sx) + uStart, vStep * float(sx) + vStart) * alpha;
        if (a < 0.5f) {
          out[sx] = 0;
          continue;
        }
        const float f = a / 255.0f;
        out[sx] = gfx::argb(uint32_t(a + 0.5f), uint32_t(cr * f + 0.5f), uint32_t(cg * f + 0.5f),
                            uint32_t(cb * f + 0.5f));
      }
    }
  }

  // The relief of thick paint on the stroke just rendered.
  void relief(int size) {
    const int mid = centre(), h = size / 2;
    applyImpastoRelief(rows_.data(), mid, size, kReliefStrength, std::max(mid - h - 2, 1),
                       std::min(side_ - 2, mid + h + 2));
  }

private:
  // Bilinear alpha of the stamp at texel coordinates (u, v); transparent beyond its edges.
  static float sampleAlpha(const gfx::Image& img, int texels, float u, float v) {
    if (u <= -1.0f || v <= -1.0f || u >= float(texels) || v >= float(texels)) return 0.0f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    auto at = [&](int x, int y) -> float {
      return (x < 0 || y < 0 || x >= texels || y >= texels) ? 0.0f : float(gfx::alphaOf(img.row(y)[x]));
    };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
  }

  int side_;
  std::unique_ptr<gfx::Surface> surface_;
  std::vector<uint32_t*> rows_;
};

}  // namespace effects::impasto
