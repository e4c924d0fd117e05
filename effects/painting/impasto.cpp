// Impasto brushstrokes: passes from large strokes to small ones. Early passes walk a grid, late ones
// pick random places, preferring where the canvas still differs from the photo. Each stroke is a
// stamp of the brush sheet turned along the local edge, tinted with the photo's colour, given a
// relief and laid only when a test on a working copy shows it brings the canvas closer to the photo.
// Large pictures are searched at half size while every stroke is painted at full size.
#include "effects/painting/impasto.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/painting/brush_orientation.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/stamp_compositing.h"
#include "engine/canvas_prep.h"
#include "engine/main_window_core.h"
#include "engine/progress.h"
#include "gfx/canvas.h"
#include "gfx/types.h"
#include "rtl/main_thread.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {

namespace impasto {

Settings::Settings(int P1, int P2, int P3, int P4, int P5) {
  // Scripts may hand any number; sizes are bounded before they are multiplied.
  minSize = int(std::clamp<int64_t>(rtl::Round(double(P1) * 5.12), 3, 1024));
  maxSize = int(std::clamp<int64_t>(rtl::Round(double(P2) * 5.12), minSize, 2048));
  p3 = std::clamp(P3, 0, 100);
  p4 = std::clamp(P4, 0, 100);
  opacity = std::max(float(std::clamp(P5, 0, 100)) / 100.0f, 0.05f);
  refineBase = p4 / 10 + 2;
  lastPass = int(std::clamp<int64_t>(rtl::Round(p4 / 25.0) * 4 + 8, 6, 18));
  skipLimit = int(rtl::Round((100 - p4) * 0.45)) + 20;
}

int Settings::scaleFactor(int w, int h) const {
  return int64_t(w) * h > 1920000 && p4 < 98 ? 2 : 1;
}

Pass PassFor(const Settings& s, int k, int scaleFactor, bool cleared) {
  const int N = s.lastPass;
  Pass p{};
  const double t = double(N - k) / std::max(N, 1);
  p.brushSize = s.minSize + int(rtl::Round((s.maxSize - s.minSize) * (t * t) * (t * t)));
  p.workBrushSize = std::max(p.brushSize / scaleFactor, 1);
  const int wb = p.workBrushSize;
  p.stochastic = k > 0.7 * N;
  p.skipCheck = k == 0 && cleared;
  p.scanLimit = int(rtl::Round(wb * 0.7)) + 2;
  p.threshold = int(rtl::Round(double(wb) * wb * 0.35));
  p.checkStep = wb > 80 ? 5 : wb > 40 ? 4 : wb > 20 ? 3 : wb > 8 ? 2 : 1;
  p.refineCount = s.refineBase;
  p.sideSteps = 4;
  if (wb < 40) p.refineCount = std::max(s.refineBase / 2, 1), p.sideSteps = 1;
  if (wb < 10) p.refineCount = 1, p.sideSteps = 0;
  if (p.stochastic) {
    p.gridStep = 1;
    p.densityLayers = 1;
  } else {
    p.gridStep = std::max(int(rtl::Round(wb * 0.8)), 2);
    p.densityLayers = s.p3 >= 80 ? 3 : s.p3 >= 40 ? 2 : 1;
  }
  return p;
}

}  // namespace impasto

namespace {

using impasto::Pass;
using impasto::Settings;

constexpr int kCell = 256;           // brush-sheet cell
constexpr int kReliefStrength = 30;

inline int Alpha(uint32_t p) { return int(p >> 24); }

struct GradientCell {
  float angle = 0;
  uint8_t magnitude = 0;
};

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

// The smallest box holding every pixel with alpha; x0 > x1 when there is none.
std::array<int, 4> AlphaBox(const gfx::Image& img) {
  std::array<int, 4> b{img.width(), img.height(), -1, -1};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.row(y)[x] >> 24) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

// A picture at half size, each pixel the mean of a 2 x 2 block (bytes rounded).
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

gfx::ImageRef Halve(const gfx::ImageRef& img) {
  const int w2 = img->width() / 2, h2 = img->height() / 2;
  if (w2 < 1 || h2 < 1) return nullptr;
  std::vector<const uint32_t*> rows(size_t(img->height()));
  for (int y = 0; y < img->height(); ++y) rows[size_t(y)] = img->row(y);
  auto s = HalveInto(rows.data(), w2, h2);
  return s ? s->snapshot() : nullptr;
}

// Cell i of the sheet as a 256 x 256 stamp; what lies beyond the sheet stays transparent.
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
  void render(const Stamp& st, float angle, uint32_t colour, float opacity, int size, int y0, int y1, int x0, int x1,
              int step) {
    const size_t level = st.levelFor(float(size));
    const gfx::Image& img = *st.levels[level];
    const auto& box = st.boxes[level];
    const int L = img.width();
    const float k = float(L) / float(size), half = float(size) / 2.0f;
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float alpha = opacity * float(colour >> 24) / 255.0f;
    const float cr = float((colour >> 16) & 0xFF), cg = float((colour >> 8) & 0xFF), cb = float(colour & 0xFF);
    const int C = centre();
    auto up = [step](int v) { return ((std::max(v, 0) + step - 1) / step) * step; };
    y1 = std::min(y1, side_ - 1);
    x1 = std::min(x1, side_ - 1);
    // Along a row u and v are linear in sx: only the columns where both can reach the stamp's
    // painted box (widened by the filter's tap) are sampled; the rest are transparent.
    const float Au = ca * k, Av = -sa * k;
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
      const float dy = float(sy - C) + 0.5f;
      // u = Au * sx + Bu, v = Av * sx + Bv
      const float Bu = (ca * (0.5f - float(C)) + sa * dy + half) * k - 0.5f;
      const float Bv = (-sa * (0.5f - float(C)) + ca * dy + half) * k - 0.5f;
      float from = float(x0) - 1, to = float(x1) + 1;
      clip(Au, Bu, float(box[0]) - 1, float(box[2]) + 1, from, to);
      clip(Av, Bv, float(box[1]) - 1, float(box[3]) + 1, from, to);
      const int a0 = from <= to ? int(std::floor(from)) - 1 : x1 + 1, a1 = from <= to ? int(std::ceil(to)) + 1 : x1;
      for (int sx = up(x0); sx <= x1; sx += step) {
        if (sx < a0 || sx > a1) {
          out[sx] = 0;
          continue;
        }
        const float a = SampleAlpha(img, L, Au * float(sx) + Bu, Av * float(sx) + Bv) * alpha;
        if (a < 0.5f) {
          out[sx] = 0;
          continue;
        }
        const float f = a / 255.0f;
        out[sx] = uint32_t(a + 0.5f) << 24 | uint32_t(cr * f + 0.5f) << 16 | uint32_t(cg * f + 0.5f) << 8 |
                  uint32_t(cb * f + 0.5f);
      }
    }
  }

  // The relief of thick paint on the stroke just rendered.
  void relief(int size) {
    const int C = centre(), h = size / 2;
    ApplyImpastoRelief(rows_.data(), C, size, kReliefStrength, std::max(C - h - 2, 1), std::min(side_ - 2, C + h + 2));
  }

 private:
  // Bilinear alpha of the stamp at texel coordinates (u, v); transparent beyond its edges.
  static float SampleAlpha(const gfx::Image& img, int L, float u, float v) {
    if (u <= -1.0f || v <= -1.0f || u >= float(L) || v >= float(L)) return 0.0f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const float fx = u - float(x0), fy = v - float(y0);
    auto at = [&](int x, int y) -> float {
      return (x < 0 || y < 0 || x >= L || y >= L) ? 0.0f : float(img.row(y)[x] >> 24);
    };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
  }

  int side_;
  std::unique_ptr<gfx::Surface> surface_;
  std::vector<uint32_t*> rows_;
};

// An accepted stroke, kept so that the parts of it that fall into other bands' rows can be laid there.
struct Stroke {
  int x, y;        // centre on the working copy
  int stamp;
  float angle;
  uint32_t colour;
};

struct Window {
  int y0, y1, x0, x1;  // inclusive scratch rows and columns
  bool empty() const { return y0 > y1 || x0 > x1; }
};

struct DirtyCell {
  int left, top, right, bottom;
};

// What one band owns: its rows of both images, its scratch, its generator and its strokes.
struct Band {
  int y0 = 0, y1 = 0;  // working rows [y0, y1)
  int f0 = 0, f1 = 0;  // destination rows [f0, f1)
  std::unique_ptr<Scratch> scratch;
  std::vector<const uint32_t*> view;  // working canvas as this band's tests read it
  std::vector<Stroke> spilled;        // accepted strokes that reach other bands' rows, in order
  std::vector<DirtyCell> dirty;
  rtl::LegacyRandom rnd;
};

// Cross-band safety. A band's stroke may reach further than a whole band, into rows that other bands
// test and paint at the same time. So during a pass each band writes only its own rows of the working
// canvas and the destination, and its tests read other bands' rows as they were when the pass began
// (a frozen copy). The parts of a stroke that fall outside its band are laid after all bands have
// finished: every band then lays, in its own rows, the other bands' overflowing strokes in band order.
// Nothing is written by two threads or read while written, and the result depends only on the seed
// and the number of bands, not on timing.
struct Run {
  Run(const engine::TEffectArgs& args) : a(args), ctx(*args.ctx), s(args.P1, args.P2, args.P3, args.P4, args.P5) {}
  const engine::TEffectArgs& a;
  const engine::EffectContext& ctx;
  Settings s;
  Pass pass{};
  int w = 0, h = 0, SF = 1, WorkW = 0, WorkH = 0;
  bool DoClear = false;
  // The photo as the strokes read it: on a cleared canvas its full colours (its alpha is laid on the
  // painting at the end, `alphaPicture`), when painting over a picture the photo as it is.
  gfx::ImageRef photo;
  const gfx::Image* alphaPicture = nullptr;
  std::unique_ptr<gfx::Surface> workSrc, workCanvas;
  std::vector<const uint32_t*> srcRows;  // working source
  std::vector<uint32_t*> canvasRows;     // working canvas, live
  std::vector<uint32_t> frozen;          // working canvas as the pass began
  std::vector<uint32_t*> destRows;
  std::vector<GradientCell> grad;
  int GradW = 0, GradH = 0;
  std::vector<Stamp> stamps;
  int ScratchSize = 0;
  std::vector<Band> bands;
  uint32_t runSeed = 0;

  bool stopped() const { return engine::IsCancelled(ctx); }
  const GradientCell* cellAt(int x, int y) const {
    const int gx = int(int64_t(x) * GradW / WorkW), gy = int(int64_t(y) * GradH / WorkH);
    if (gx < 0 || gy < 0 || gx >= GradW || gy >= GradH) return nullptr;
    return &grad[size_t(gy) * size_t(GradW) + size_t(gx)];
  }
};

// Where the strokes go: a transparent canvas in a preview; in a final run the erase option's cleared
// canvas (transparent when the photo has any transparency) or the picture captured to paint over.
void PrepareCanvas(Run& r) {
  if (r.a.Preview) {
    gfx::Canvas(*r.a.Dest).clear(0x00000000u);
    r.DoClear = true;
    return;
  }
  const engine::EffectInputs& in = r.ctx.inputs;
  r.DoClear = in.eraseBackground;
  if (in.eraseBackground || in.canvas) engine::PrepareCanvas(r.a, r.a.Source->hasTransparency());
}

bool MakeWorkingImages(Run& r) {
  const gfx::Image& src = *r.photo;
  r.destRows.resize(size_t(r.h));
  for (int y = 0; y < r.h; ++y) r.destRows[size_t(y)] = r.a.Dest->row(y);
  if (r.SF == 1) {
    r.workSrc = gfx::Surface::makeFrom(src);
    if (r.DoClear) {
      r.workCanvas = gfx::Surface::make(r.w, r.h);
    } else {
      const gfx::ImageRef canvas = r.a.Dest->snapshot();
      if (!canvas) return false;
      r.workCanvas = gfx::Surface::makeFrom(*canvas);
    }
  } else {
    std::vector<const uint32_t*> rows(size_t(r.h));
    for (int y = 0; y < r.h; ++y) rows[size_t(y)] = src.row(y);
    r.workSrc = HalveInto(rows.data(), r.WorkW, r.WorkH);
    if (r.DoClear) {
      r.workCanvas = gfx::Surface::make(r.WorkW, r.WorkH);
    } else {
      for (int y = 0; y < r.h; ++y) rows[size_t(y)] = r.destRows[size_t(y)];
      r.workCanvas = HalveInto(rows.data(), r.WorkW, r.WorkH);
    }
  }
  if (!r.workSrc || !r.workCanvas) return false;
  r.srcRows.resize(size_t(r.WorkH));
  r.canvasRows.resize(size_t(r.WorkH));
  for (int y = 0; y < r.WorkH; ++y) {
    r.srcRows[size_t(y)] = r.workSrc->row(y);
    r.canvasRows[size_t(y)] = r.workCanvas->row(y);
  }
  return true;
}

// Sobel gradients of the luma of the working source shrunk to at most 256 cells across (each cell the
// mean of the pixels it covers). Border cells keep angle and magnitude 0.
void BuildGradientMap(Run& r) {
  r.GradW = std::min(r.WorkW, 256);
  r.GradH = std::max(int(rtl::Round(double(r.WorkH) * r.GradW / std::max(r.WorkW, 1))), 1);
  const int GW = r.GradW, GH = r.GradH;
  std::vector<int> L(size_t(GW) * size_t(GH));
  for (int gy = 0; gy < GH; ++gy) {
    const int ya = int(int64_t(gy) * r.WorkH / GH), yb = std::max(int(int64_t(gy + 1) * r.WorkH / GH), ya + 1);
    for (int gx = 0; gx < GW; ++gx) {
      const int xa = int(int64_t(gx) * r.WorkW / GW), xb = std::max(int(int64_t(gx + 1) * r.WorkW / GW), xa + 1);
      int64_t R = 0, G = 0, B = 0, n = 0;
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
          const uint32_t p = r.srcRows[size_t(y)][x];
          R += (p >> 16) & 0xFF, G += (p >> 8) & 0xFF, B += p & 0xFF, ++n;
        }
      L[size_t(gy) * size_t(GW) + size_t(gx)] = int((30 * R + 59 * G + 11 * B) / (100 * n));
    }
  }
  r.grad.assign(size_t(GW) * size_t(GH), GradientCell{});
  auto l = [&](int x, int y) { return L[size_t(y) * size_t(GW) + size_t(x)]; };
  for (int y = 1; y <= GH - 2; ++y)
    for (int x = 1; x <= GW - 2; ++x) {
      const int gx = l(x + 1, y - 1) + 2 * l(x + 1, y) + l(x + 1, y + 1) - l(x - 1, y - 1) - 2 * l(x - 1, y) -
                     l(x - 1, y + 1);
      const int gy = l(x - 1, y + 1) + 2 * l(x, y + 1) + l(x + 1, y + 1) - l(x - 1, y - 1) - 2 * l(x, y - 1) -
                     l(x + 1, y - 1);
      GradientCell& c = r.grad[size_t(y) * size_t(GW) + size_t(x)];
      c.magnitude = uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
      c.angle = std::atan2(float(gy), float(gx));
    }
}

// Rows and bands: band b owns working rows [b * H / n, ...), the last one the rest; in the destination
// the same rows at full size, the last band down to the bottom.
void MakeBands(Run& r) {
  const int n = std::max(rtl::workerCount(), 1);
  const int bandH = r.WorkH / n;
  r.bands.resize(size_t(n));
  for (int b = 0; b < n; ++b) {
    Band& band = r.bands[size_t(b)];
    band.y0 = b * bandH;
    band.y1 = b == n - 1 ? r.WorkH : band.y0 + bandH;
    band.f0 = band.y0 * r.SF;
    band.f1 = b == n - 1 ? r.h : band.y1 * r.SF;
    band.view.resize(size_t(r.WorkH));
  }
}

// Each band draws from its own generator, seeded from the run's seed, the pass and the band.
uint32_t BandSeed(uint32_t runSeed, int k, int b) {
  uint64_t z = (uint64_t(runSeed) << 32) ^ (uint64_t(uint32_t(k)) << 16) ^ uint64_t(uint32_t(b));
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t(z ^ (z >> 31));
}

// The test window of a stroke centred on working pixel (x, y), in scratch coordinates, clipped to the picture.
Window TestWindow(const Run& r, const Scratch& sc, int x, int y) {
  const int C = sc.centre();
  const int lo = std::max(C - r.pass.scanLimit, 0), hi = std::min(r.ScratchSize - 1, C + r.pass.scanLimit);
  return {std::max(lo, C - y), std::min(hi, r.WorkH - 1 - y + C), std::max(lo, C - x), std::min(hi, r.WorkW - 1 - x + C)};
}

// How far from its centre a full-size stroke is laid.
int FullReach(const Run& r) { return int(rtl::Round(r.pass.brushSize * 0.7)) + 2; }

// The window a full-size stroke centred on (fx, fy) is laid in.
Window DestWindow(const Run& r, const Scratch& sc, int fx, int fy) {
  const int C = sc.centre();
  const int FS = FullReach(r);
  const int lo = std::max(C - FS, 0), hi = std::min(r.ScratchSize - 1, C + FS);
  return {std::max(lo, C - fy), std::min(hi, r.h - 1 - fy + C), std::max(lo, C - fx), std::min(hi, r.w - 1 - fx + C)};
}

// Lays the scratch's pixels of window `win` whose image rows lie in [rowLo, rowHi) onto `rows`, with
// scratch pixel (sx, sy) over image pixel (cx - C + sx, cy - C + sy).
void Lay(const Scratch& sc, const Window& win, int cx, int cy, uint32_t* const* rows, int rowLo, int rowHi) {
  const int C = sc.centre();
  const int y0 = std::max(win.y0, rowLo - cy + C), y1 = std::min(win.y1, rowHi - 1 - cy + C);
  for (int sy = y0; sy <= y1; ++sy) {
    const uint32_t* st = sc.row(sy);
    uint32_t* out = rows[size_t(cy - C + sy)] + (cx - C);
    for (int sx = win.x0; sx <= win.x1; ++sx) {
      const uint32_t sp = st[sx];
      if (sp >> 24) out[sx] = StampOver(sp, out[sx]);
    }
  }
}

// How much closer to the photo the stamp in the scratch brings the canvas, over the sampled pixels of
// the window, less twice the mean distance that would remain; false when it counts no pixel.
bool Score(const Run& r, const Band& band, const Scratch& sc, const Window& win, int x, int y, int64_t& score,
           int32_t& improvement) {
  const int C = sc.centre(), step = r.pass.checkStep;
  auto up = [step](int v) { return ((v + step - 1) / step) * step; };
  int32_t gain = 0;
  int64_t total = 0, n = 0;
  for (int sy = up(win.y0); sy <= win.y1; sy += step) {
    const int wy = y - C + sy;
    const uint32_t* st = sc.row(sy);
    const uint32_t* sr = r.srcRows[size_t(wy)] + (x - C);
    const uint32_t* cr = band.view[size_t(wy)] + (x - C);
    for (int sx = up(win.x0); sx <= win.x1; sx += step) {
      const uint32_t sp = st[sx];
      if ((sp >> 24) == 0) continue;
      const uint32_t s = sr[sx], c = cr[sx];
      const int after = StampDistance(s, StampOver(sp, c));
      gain += StampDistance(s, c) - after;
      total += after;
      ++n;
    }
  }
  improvement = gain;
  const int64_t mean = n ? total / n : 2147483647;
  score = int64_t(gain) - 2 * mean;
  return n > 0;
}

// The tint of a stroke: the photo's colour at its centre, as a straight colour.
uint32_t TintOf(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) return p;
  uint32_t out = a << 24;
  for (int sh = 0; sh <= 16; sh += 8) out |= std::min<uint32_t>(255, (((p >> sh) & 0xFF) * 255 + a / 2) / a) << sh;
  return out;
}

// Renders a stroke whole, with its relief when it is larger than 15 pixels, ready to be laid within
// `reach` of its centre.
void RenderForLaying(const Run& r, Scratch& sc, const Stroke& st, int size, int reach) {
  const int C = sc.centre(), R = std::max(reach, size / 2 + 3);
  sc.render(r.stamps[size_t(st.stamp)], st.angle, st.colour, r.s.opacity, size, C - R, C + R, C - R, C + R, 1);
  if (size > 15) sc.relief(size);
}

// Lays an accepted stroke in the band's own rows of both images; true when it reaches beyond them.
bool LayOwnPart(Run& r, Band& band, const Stroke& st, const Window& testWin) {
  Scratch& sc = *band.scratch;
  RenderForLaying(r, sc, st, r.pass.workBrushSize, r.pass.scanLimit);
  Lay(sc, testWin, st.x, st.y, r.canvasRows.data(), band.y0, band.y1);
  const int C = sc.centre();
  bool spills = st.y - C + testWin.y0 < band.y0 || st.y - C + testWin.y1 >= band.y1;
  const int fx = st.x * r.SF, fy = st.y * r.SF;
  // At full size the search's own stroke is the one to lay; at half size it is rendered again.
  if (r.SF != 1) RenderForLaying(r, sc, st, r.pass.brushSize, FullReach(r));
  const Window dw = DestWindow(r, sc, fx, fy);
  if (dw.empty()) return spills;
  Lay(sc, dw, fx, fy, r.destRows.data(), band.f0, band.f1);
  return spills || fy - C + dw.y0 < band.f0 || fy - C + dw.y1 >= band.f1;
}

// One candidate place: the best of a few stamps and angles there, laid when it helps enough.
void TryStroke(Run& r, Band& band, int x, int y) {
  const Pass& p = r.pass;
  const uint32_t src = r.srcRows[size_t(y)][x];
  if (Alpha(src) < 10) return;
  if (!p.stochastic && !p.skipCheck && StampDistance(src, band.view[size_t(y)][x]) < r.s.skipLimit) return;
  const GradientCell* cell = r.cellAt(x, y);
  const float theta = (!cell || cell->magnitude <= 15) ? float(band.rnd.random() * 2 * M_PI)
                                                       : cell->angle + float(M_PI / 2);
  const uint32_t tint = TintOf(src);
  Scratch& sc = *band.scratch;
  const Window win = TestWindow(r, sc, x, y);
  if (win.empty()) return;

  int64_t best = -2147483647;
  int bestStamp = -1;
  float bestAngle = 0;
  const int count = int(r.stamps.size());
  for (int t = 0; t < p.refineCount; ++t) {
    const int i = int(band.rnd.random(uint32_t(count)));
    if (i >= count || r.stamps[size_t(i)].levels.empty()) continue;
    const float base = theta - r.stamps[size_t(i)].angle;
    for (int s = -p.sideSteps; s <= p.sideSteps; ++s) {
      const float phi = base + float(s * M_PI / 36);
      sc.render(r.stamps[size_t(i)], phi, tint, r.s.opacity, p.workBrushSize, win.y0, win.y1, win.x0, win.x1,
                p.checkStep);
      int64_t score;
      int32_t improvement;
      if (!Score(r, band, sc, win, x, y, score, improvement)) continue;
      if (improvement > p.threshold && score > best) {
        best = score;
        bestStamp = i;
        bestAngle = phi;
      }
    }
  }
  if (bestStamp < 0) return;
  const Stroke st{x, y, bestStamp, bestAngle, tint};
  if (LayOwnPart(r, band, st, win)) band.spilled.push_back(st);
}

// Cells of the band where the canvas is on average further than the skip limit from the photo.
void FindDirtyCells(Run& r, Band& band) {
  band.dirty.clear();
  const int C = std::max(r.pass.workBrushSize, 32);
  const int cols = (r.WorkW + C - 1) / C, rows = (band.y1 - band.y0 + C - 1) / C;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      const int left = C * col, top = band.y0 + C * row;
      const int right = std::min(r.WorkW, left + C), bottom = std::min(top + C, band.y1);
      int64_t sum = 0, n = 0;
      for (int y = (top + 3) / 4 * 4; y < bottom; y += 4) {
        const uint32_t* s = r.srcRows[size_t(y)];
        const uint32_t* c = r.canvasRows[size_t(y)];
        for (int x = (left + 3) / 4 * 4; x < right; x += 4) {
          const uint32_t a = s[x], b = c[x];
          sum += std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF)) +
                 std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) + std::abs(int(a & 0xFF) - int(b & 0xFF));
          ++n;
        }
      }
      if (n > 0 && sum / n > r.s.skipLimit) band.dirty.push_back({left, top, right, bottom});
    }
}

void RandomLayer(Run& r, Band& band) {
  auto& rnd = band.rnd;
  const int wb = r.pass.workBrushSize;
  const float density = float(r.s.p3 / 100.0f) * float(r.s.p3 / 100.0f) * 8.0f + 0.002f;
  const int64_t budget = std::clamp<int64_t>(
      rtl::Round(double(r.WorkW) * (band.y1 - band.y0) / std::max<double>(double(wb) * wb, 1) * density), 1, 100000);
  int64_t attempts = 0, placed = 0;
  const int bandRows = band.y1 - band.y0;
  while (true) {
    if (r.stopped()) return;
    if (++attempts > 20 * budget || placed >= budget) return;
    int x, y;
    const bool fromCell = !band.dirty.empty() && rnd.random(100) < 80;
    if (fromCell) {
      const DirtyCell& c = band.dirty[rnd.random(uint32_t(band.dirty.size()))];
      x = c.left + int(rnd.random(uint32_t(std::max(c.right - c.left, 1))));
      y = c.top + int(rnd.random(uint32_t(std::max(c.bottom - c.top, 1))));
    } else {
      y = band.y0 + int(rnd.random(uint32_t(std::max(bandRows, 0))));
      x = int(rnd.random(uint32_t(r.WorkW)));
    }
    if (y < band.y0 || y >= band.y1 || x < 0 || x >= r.WorkW) continue;
    const GradientCell* cell = r.cellAt(x, y);
    if (!cell) continue;
    const int d = StampDistance(r.srcRows[size_t(y)][x], r.canvasRows[size_t(y)][x]);
    const int m = cell->magnitude;
    int q = m;
    if (fromCell) {
      q = d > 30 ? 300 : 100;
    } else {
      if (d > r.s.skipLimit + 20) q = 300;
      else if (d > r.s.skipLimit && q < 100) q = 120;
      if (d < r.s.skipLimit && m < 20) q = 5;
    }
    if (int(rnd.random(255)) >= std::min(q, 255)) continue;
    ++placed;
    TryStroke(r, band, x, y);
  }
}

void GridLayer(Run& r, Band& band, int layer) {
  auto& rnd = band.rnd;
  const int g = r.pass.gridStep;
  const int jx = layer == 1 ? 0 : int(rnd.random(uint32_t(g)));
  const int jy = layer == 1 ? 0 : int(rnd.random(uint32_t(g)));
  int y = band.y0 + int(rnd.random(uint32_t(g / 2))) + jy;
  int x = int(rnd.random(uint32_t(g / 2))) + jx;
  while (y < band.y1) {
    if (r.stopped()) return;
    if (x >= r.WorkW) {
      y += g;
      x = int(rnd.random(uint32_t(g / 2)));
      continue;
    }
    TryStroke(r, band, x, y);
    x += g;
  }
}

void PaintBand(Run& r, int b, int k) {
  Band& band = r.bands[size_t(b)];
  band.spilled.clear();
  band.rnd.setSeed(BandSeed(r.runSeed, k, b));
  if (band.y0 >= band.y1) return;
  if (!band.scratch) {
    band.scratch = std::make_unique<Scratch>(r.ScratchSize);
    if (!band.scratch->ok()) throw std::bad_alloc();
  }
  for (int y = 0; y < r.WorkH; ++y)
    band.view[size_t(y)] = y >= band.y0 && y < band.y1 ? r.canvasRows[size_t(y)]
                                                       : r.frozen.data() + size_t(y) * size_t(r.WorkW);
  if (r.pass.stochastic) FindDirtyCells(r, band);
  for (int layer = 1; layer <= r.pass.densityLayers; ++layer) {
    if (r.stopped()) return;
    if (r.pass.stochastic) RandomLayer(r, band);
    else GridLayer(r, band, layer);
  }
}

// Lays, in band t's own rows, the parts of the other bands' strokes that reached there, band by band.
void LaySpills(Run& r, int t) {
  Band& band = r.bands[size_t(t)];
  if (band.y0 >= band.y1 && band.f0 >= band.f1) return;
  if (!band.scratch) {
    band.scratch = std::make_unique<Scratch>(r.ScratchSize);
    if (!band.scratch->ok()) throw std::bad_alloc();
  }
  Scratch& sc = *band.scratch;
  const int C = sc.centre();
  for (size_t b = 0; b < r.bands.size(); ++b) {
    if (int(b) == t) continue;
    for (const Stroke& st : r.bands[b].spilled) {
      const Window tw = TestWindow(r, sc, st.x, st.y);
      const bool work = st.y - C + tw.y1 >= band.y0 && st.y - C + tw.y0 < band.y1;
      const int fx = st.x * r.SF, fy = st.y * r.SF;
      const Window dw = DestWindow(r, sc, fx, fy);
      const bool dest = !dw.empty() && fy - C + dw.y1 >= band.f0 && fy - C + dw.y0 < band.f1;
      if (work) {
        RenderForLaying(r, sc, st, r.pass.workBrushSize, r.pass.scanLimit);
        Lay(sc, tw, st.x, st.y, r.canvasRows.data(), band.y0, band.y1);
      }
      if (dest) {
        if (!work || r.SF != 1) RenderForLaying(r, sc, st, r.pass.brushSize, FullReach(r));
        Lay(sc, dw, fx, fy, r.destRows.data(), band.f0, band.f1);
      }
    }
  }
}

void RunPass(Run& r, int k) {
  for (int y = 0; y < r.WorkH; ++y)
    std::memcpy(r.frozen.data() + size_t(y) * size_t(r.WorkW), r.canvasRows[size_t(y)], size_t(r.WorkW) * 4);
  const int n = int(r.bands.size());
  rtl::parallelFor(0, n, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int b = lo; b < hi; ++b) PaintBand(r, b, k);
  });
  bool any = false;
  for (const Band& b : r.bands) any = any || !b.spilled.empty();
  if (!any) return;
  rtl::parallelFor(0, n, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int t = lo; t < hi; ++t) LaySpills(r, t);
  });
}

void HideProgress(const Run& r) {
  if (r.a.Preview || !r.ctx.owner || !r.ctx.window) return;
  engine::MainWindowCore* w = r.ctx.window;
  rtl::Synchronize(*r.ctx.owner, [w] { w->UpdateProgressBar(101); });
}

// Shows the destination as it stands: each queued picture is its own snapshot with its own percentage.
void ShowPicture(const Run& r, int percent) {
  if (!r.ctx.owner || !r.ctx.window) return;
  const gfx::ImageRef img = PaintingSoFar(*r.a.Dest, r.alphaPicture);
  if (!img) return;
  const std::shared_ptr<engine::RunFlags> flags = r.ctx.flags;
  rtl::Queue(*r.ctx.owner, [img, percent, flags] {
    if (!flags || !flags->Cancel.load()) engine::ShowIntermediateResult(img, percent);
  });
}

void PaintPasses(Run& r) {
  const int N = r.s.lastPass;
  for (int k = 0; k <= N; ++k) {
    if (r.stopped()) {
      HideProgress(r);
      return;
    }
    r.pass = impasto::PassFor(r.s, k, r.SF, r.DoClear);
    RunPass(r, k);
    if (r.a.Preview) {
      engine::SafeUpdatePreview(r.ctx, r.a.Dest, int(rtl::Round(k * 100.0 / std::max(N, 1) + 1)));
    } else {
      ShowPicture(r, int(rtl::Round(k * 100.0 / std::max(N, 1))));
    }
  }
  if (!r.a.Preview) ShowPicture(r, 101);
}

}  // namespace

void SystematicPainting(const engine::TEffectArgs& a) {
  if (!a.Source || !a.Dest || !a.ctx) return;
  if (a.Dest->width() != a.Source->width() || a.Dest->height() != a.Source->height()) return;
  Run r(a);
  // Too small to paint: the document stays as it is, rather than becoming the bare canvas.
  if (a.Source->width() < 50 || a.Source->height() < 50) throw engine::ENothingToDo();
  PrepareCanvas(r);
  try {
    r.w = a.Source->width();
    r.h = a.Source->height();
    // One draw from the shared generator seeds the run; everything after comes from the run's own.
    r.runSeed = uint32_t(rtl::globalRandom().random() * 4294967296.0);
    r.photo = r.DoClear ? OpaqueColours(a.Source) : a.Source;
    if (!r.photo) throw std::bad_alloc();
    if (r.DoClear && a.Source->hasTransparency()) r.alphaPicture = a.Source.get();
    r.SF = r.s.scaleFactor(r.w, r.h);
    r.WorkW = std::max(r.w / r.SF, 1);
    r.WorkH = std::max(r.h / r.SF, 1);
    if (!MakeWorkingImages(r)) throw std::bad_alloc();
    r.frozen.resize(size_t(r.WorkW) * size_t(r.WorkH));
    BuildGradientMap(r);

    // The sheet this run was started with, captured by the engine.
    const int count = std::clamp(r.ctx.inputs.brushCount, 0, 8 * (gfx::kMaxSide / kCell));
    for (int i = 0; i < count; ++i) r.stamps.push_back(CutStamp(r.ctx.inputs.brushSheet, i));
    r.ScratchSize = int(rtl::Round(std::min(r.s.maxSize, std::min(r.WorkW, r.WorkH) / 2) * 1.5)) + 256;
    MakeBands(r);
    PaintPasses(r);
  } catch (const engine::EAbort&) {
    // Cancelled through a report: the destination keeps what was painted. Running out of memory goes
    // on to the engine, which puts the picture back and says so.
  }
  // Also what a cancelled run leaves, as its last picture showed it.
  if (r.alphaPicture) LayPictureAlphaOn(*a.Dest, *r.alphaPicture);
}

const engine::EffectDescriptor kImpastoEffect = {
    .number = 304,
    .name = "Impasto brushstrokes",
    .listText = "Impasto brushstrokes",
    .group = engine::EffectGroup::Painting,
    .sliders = {{
        {"min brush size", 10},
        {"max brush size", 50},
        {"iterations", 50},
        {"quality", 50},
        {"opacity", 100}}},
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::Impasto},
    .routine = SystematicPainting,
};

}  // namespace effects
