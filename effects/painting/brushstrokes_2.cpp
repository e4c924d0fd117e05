// Brushstrokes 2: a direction field across the photo's strongest colour edges, a half-size
// underpainting of long strokes, then 501 cycles of bristle strokes dragged along the field, placed
// mostly in the tiles with the most colour error and, once the picture has formed, each tested and
// undone unless it brings the canvas closer to the photo.
#include "effects/painting/brushstrokes_2.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <smmintrin.h>

#include "effects/painting/run_random.h"
#include "effects/painting/start_canvas.h"
#include "effects/painting/vibrance_pop.h"
#include "engine/asset_repository.h"
#include "engine/canvas_prep.h"
#include "engine/image_ops.h"
#include "gfx/canvas.h"
#include "gfx/pixel_table.h"
#include "gfx/types.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/task_thread.h"

namespace effects {
namespace {
enum class Slider { BrushSize, Iterations, Abstraction, Saturation, Opacity };
}  // namespace

const engine::EffectDescriptor kBrushstrokes2Effect = {
    .number = 305,
    .name = "Brushstrokes 2",
    .scriptId = "Brushstrokes2",
    .listText = "Brushstrokes 2",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::BrushSize, {"brush size", 50}},
                                             {Slider::Iterations, {"iterations", 30}},
                                             {Slider::Abstraction, {"abstraction", 25}},
                                             {Slider::Saturation, {"saturation", 60}},
                                             {Slider::Opacity, {"opacity", 70}}}),
    .options = {.eraseBackground = true},
    .routine = applyBrushstrokes2,
    .clampsSliders = true,
    .minSide = 10,
    .workingMemory = 10,
};

namespace brushstrokes_2 {

Settings::Settings(const engine::EffectRun& a) {
  const int iterations = a.slider(Slider::Iterations);
  lengthDivisor = std::max(28 - a.slider(Slider::BrushSize) / 10, 1);
  countFactor = (2 * iterations) / 25 + 1;
  skipLevel = 255 - 2 * iterations;
  abstraction = a.slider(Slider::Abstraction);
  acceptance = float(abstraction) / 256.0f + 1.0f;
  saturation = std::clamp(2 * a.slider(Slider::Saturation) - 100, -100, 100);
  opacity = a.slider(Slider::Opacity);
}

Tiles::Tiles(int width, int height) : columns((width + 31) / 32), rows((height + 31) / 32) {
  const size_t n = size_t(columns) * size_t(rows);
  error.assign(n, 0);
  count.assign(n, 0);
  cumulative.assign(n, 0);
}

void Tiles::compute(const gfx::Surface& canvas, const uint32_t* photo, int width, int height) {
  std::fill(error.begin(), error.end(), 0);
  std::fill(count.begin(), count.end(), 0);
  for (int y = 0; y < height; ++y) {
    const uint32_t* d = canvas.row(y);
    const uint32_t* s = photo + size_t(y) * size_t(width);
    int64_t* e = error.data() + size_t(y / 32) * size_t(columns);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = d[x], q = s[x];
      e[x / 32] += std::abs(gfx::redOf(p) - gfx::redOf(q)) + std::abs(gfx::greenOf(p) - gfx::greenOf(q)) +
                   std::abs(gfx::blueOf(p) - gfx::blueOf(q));
    }
  }
}

void Tiles::buildWeights() {
  total = 0;
  for (size_t i = 0; i < error.size(); ++i) {
    int64_t w = error[i];
    if (count[i] > 20) w /= (count[i] / 20 + 1);
    total += std::max<int64_t>(w, 1);
    cumulative[i] = total;
  }
}

int Tiles::pick(double unitRandom) const {
  const int64_t r = int64_t(unitRandom * double(total));
  return int(std::lower_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin());
}

Mask loadBrushMask(const gfx::ImageRef& image) {
  Mask m;
  if (image && image->width() > 0 && image->height() > 0 && image->data()) {
    m.w = image->width(), m.h = image->height();
    m.alpha.resize(size_t(m.w) * size_t(m.h));
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) m.alpha[size_t(y) * size_t(m.w) + size_t(x)] = gfx::alphaOf(image->row(y)[x]);
    return m;
  }
  m.w = m.h = 32;
  m.alpha.resize(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double d = std::hypot(x - 16.0, y - 16.0);
      m.alpha[size_t(y) * 32 + size_t(x)] = d < 16 ? uint8_t(rtl::roundHalfEven((1 - d / 16) * 255)) : 0;
    }
  return m;
}

}  // namespace brushstrokes_2

namespace {

using namespace brushstrokes_2;

// A mask's painted cells, for the hot loops that skip the empty ones.
struct MaskCell {
  int i, j;   // row, column
  int m;      // alpha
  int index;  // i * w + j, the colour buffer entry
};
// A run of painted cells in one mask row, columns [j0, j1): stamped a row at a time.
struct MaskSpan {
  int i, j0, j1;
  int firstCell;  // the index of cell (i, j0) among the painted cells
};
struct Brush {
  Mask mask;
  std::vector<MaskCell> cells;
  std::vector<MaskSpan> spans;  // in the cells' order
  explicit Brush(Mask m) : mask(std::move(m)) {
    for (int i = 0; i < mask.h; ++i)
      for (int j = 0; j < mask.w; ++j) {
        const int a = mask.alpha[size_t(i) * size_t(mask.w) + size_t(j)];
        if (!a) continue;
        cells.push_back({i, j, a, i * mask.w + j});
        if (!spans.empty() && spans.back().i == i && spans.back().j1 == j) ++spans.back().j1;
        else spans.push_back({i, j, j + 1, int(cells.size()) - 1});
      }
  }
};

// A worker's memory for testing a stroke: the canvas under the stroke's box as it was, and per box
// pixel the step that first painted it (0: none), whose order the tile errors are updated in.
struct StrokeScratch {
  std::vector<uint32_t> saved;
  std::vector<uint8_t> firstStep;
  std::vector<std::pair<int, int>> rowTouched;  // per box row, the columns [first, second) painted
  std::vector<uint32_t> stepStart, order;
  std::vector<uint32_t> colors;
};

struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  gfx::PixelTable<uint32_t> photo;  // the source with straight (unpremultiplied) colours
  bool hasAlpha = false;
  bool doClear = false;
  bool test = false;                // strokes are tested and undone when they do not help
  gfx::PixelTable<uint8_t> length;  // edge strength per pixel
  gfx::PixelTable<float> angle;     // stroke direction per pixel
  std::vector<Brush> brushes;       // large, medium, small
  Tiles tiles;
  RunRandom rnd;

  Run(const engine::EffectRun& args, int w, int h)
      : a(args), ctx(*args.ctx), s(args), width(w), height(h), tiles(w, h) {}
  uint32_t src(int x, int y) const { return photo[size_t(y) * size_t(width) + size_t(x)]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  bool interior(int x, int y) const { return x >= 1 && y >= 1 && x <= width - 2 && y <= height - 2; }
  size_t at(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
};

inline int ch(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
inline int colorError(uint32_t p, uint32_t q) {
  return std::abs(ch(p, 16) - ch(q, 16)) + std::abs(ch(p, 8) - ch(q, 8)) + std::abs(ch(p, 0) - ch(q, 0));
}

// x div 255 for 0 <= x <= 255 * 255, exactly, without a division.
inline uint32_t div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Mask coverage m of colour c over o, then the stroke's opacity u; the result is opaque.
inline uint32_t blendPaint(uint32_t o, uint32_t c, uint32_t m, uint32_t u) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t oc = (o >> shift) & 0xFF;
    const uint32_t t = div255(oc * (255 - m) + ((c >> shift) & 0xFF) * m);
    out |= div255(oc * (255 - u) + t * u) << shift;
  }
  return out;
}

// blendPaint over n neighbouring pixels, four at a time in 16-bit lanes with the same integer steps,
// so the result is the same to the bit.
void blendSpan(uint32_t* d, const uint32_t* colors, const uint8_t* mask, int n, uint32_t u) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  const __m128i opacity = _mm_set1_epi16(short(u)), rest = _mm_set1_epi16(short(255 - u));
  const __m128i magic = _mm_set1_epi16(short(0x8081));  // div255 as a high multiply and a shift by 7
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const auto blend = [&](__m128i o, __m128i c, __m128i m) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(o, _mm_sub_epi16(k255, m)), _mm_mullo_epi16(c, m));
    t = _mm_srli_epi16(_mm_mulhi_epu16(t, magic), 7);
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(o, rest), _mm_mullo_epi16(t, opacity));
    return _mm_srli_epi16(_mm_mulhi_epu16(v, magic), 7);
  };
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + k));
    int32_t m4;
    std::memcpy(&m4, mask + k, 4);
    const __m128i m = _mm_shuffle_epi8(_mm_cvtsi32_si128(m4), spread);
    const __m128i lo = blend(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(m, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(m, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
  }
  for (; k < n; ++k) d[k] = blendPaint(d[k], colors[k], mask[k], u);
}

inline uint32_t jittered(uint32_t c, int j) {
  return gfx::argb(0, unsigned(std::clamp(ch(c, 16) + j, 0, 255)), unsigned(std::clamp(ch(c, 8) + j, 0, 255)),
                   unsigned(std::clamp(ch(c, 0) + j, 0, 255)));
}

// Per pixel: the strongest of the three channels' Scharr responses in each direction; strong edges
// give a direction along them, weak ones a random one.
void directionField(Run& r) {
  const int width = r.width, height = r.height;
  // Zeroed on the workers: a large photo's tables are 60 MB of fresh memory, which the system takes
  // a fifth of a second to hand one thread. The field itself goes row after row in its random order.
  if (!r.length.allocate(size_t(width) * size_t(height)) || !r.angle.allocate(size_t(width) * size_t(height)))
    throw std::bad_alloc();
  rtl::parallelFor(0, height, 64, r.a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    std::fill(r.length.data() + r.at(0, y0), r.length.data() + r.at(0, y1), uint8_t(0));
    std::fill(r.angle.data() + r.at(0, y0), r.angle.data() + r.at(0, y1), 0.0f);
  });
  r.a.report.checkpoint();
  for (int y = 1; y <= height - 2; ++y) {
    if (y % 64 == 0) {
      r.a.report.step(*r.a.dest, int(rtl::roundHalfEven(double(y) * 5 / height)));
    }
    const uint32_t* up = &r.photo[r.at(0, y - 1)];
    const uint32_t* mid = &r.photo[r.at(0, y)];
    const uint32_t* down = &r.photo[r.at(0, y + 1)];
    for (int x = 1; x <= width - 2; ++x) {
      int vMax = 0, hMax = 0;
      for (int shift = 16; shift >= 0; shift -= 8) {
        const int v = 3 * ch(up[x - 1], shift) + 10 * ch(up[x], shift) + 3 * ch(up[x + 1], shift) -
                      3 * ch(down[x - 1], shift) - 10 * ch(down[x], shift) - 3 * ch(down[x + 1], shift);
        const int h = 3 * ch(up[x - 1], shift) + 10 * ch(mid[x - 1], shift) + 3 * ch(down[x - 1], shift) -
                      3 * ch(up[x + 1], shift) - 10 * ch(mid[x + 1], shift) - 3 * ch(down[x + 1], shift);
        if (std::abs(v) > std::abs(vMax)) vMax = v;
        if (std::abs(h) > std::abs(hMax)) hMax = h;
      }
      const int len = (std::abs(hMax) + std::abs(vMax)) / 32;
      const size_t i = r.at(x, y);
      r.length[i] = uint8_t(std::min(len, 255));
      r.angle[i] = len >= 5 ? float(std::atan2(double(vMax), double(hMax)) + 1.5707) : float(r.rnd.unit() * 6.28);
    }
  }
}

bool sourceTransparentAt(const Run& r, int x, int y) {
  return r.hasAlpha && gfx::alphaOf(r.src(std::clamp(x, 0, r.width - 1), std::clamp(y, 0, r.height - 1))) == 0;
}

// Long strokes of the large mask on a half-size white canvas, scaled up onto Dest.
void underpaint(Run& r) {
  int halfWidth = r.width / 2, halfHeight = r.height / 2;
  if (halfWidth < 10 || halfHeight < 10) halfWidth = r.width, halfHeight = r.height;
  std::vector<uint32_t> half(size_t(halfWidth) * size_t(halfHeight), 0xFFFFFFFFu);
  const Brush& brush = r.brushes[0];
  const int maskW = brush.mask.w, maskH = brush.mask.h;
  const int rows = halfHeight / 40;
  // A copy of the generator, so that the stores into the half canvas need not reload its state.
  RunRandom rnd = r.rnd;
  std::vector<uint32_t> colors(static_cast<size_t>(maskW));
  uint32_t dark[10];
  for (int gy = 0; gy <= rows; ++gy) {
    if (gy % 4 == 0) {
      r.a.report.step(*r.a.dest, int(rtl::roundHalfEven(double(gy) * 15 / (rows + 1))) + 5);
    }
    for (int gx = 0; gx <= halfWidth / 40; ++gx) {
      r.a.report.checkpoint();
      const int hx = 40 * gx, hy = 40 * gy;
      const int fx = maskW / 2 + hx / 2, fy = maskH / 2 + hy / 2;
      double theta = r.interior(fx, fy) ? double(r.angle[r.at(fx, fy)]) : rnd.unit() * 6.28;
      double drift = rnd.unit() * 0.005 - 0.0025;
      const int u0 = std::clamp(rnd.below(r.s.opacity / 10) + 15, 0, 255);
      const uint32_t c = r.src(std::clamp((maskW / 2 + hx) * 2, 0, r.width - 1),
                               std::clamp((maskH / 2 + hy) * 2, 0, r.height - 1));
      if (r.hasAlpha && gfx::alphaOf(c) == 0) continue;
      const uint32_t light = jittered(c, 15);
      for (int k = 0; k < 10; ++k) dark[size_t(k)] = jittered(c, -k);
      const int spread = rnd.below((halfWidth + halfHeight) / 128);  // drawn before the next: one statement each
      const int n = spread + rnd.below(20) + 10;
      for (int k = 0; k <= n; ++k) {
        const int left = hx + int(std::floor(k * std::cos(theta))), top = hy + int(std::floor(k * std::sin(theta)));
        if (rnd.below(100) > 74) drift += rnd.unit() * 0.003 - 0.0015;
        theta += drift;
        if (r.hasAlpha) {
          for (const MaskCell& mc : brush.cells) {
            const int px = left + mc.j, py = top + mc.i;
            if (px < 0 || py < 0 || px >= halfWidth || py >= halfHeight) continue;
            if (sourceTransparentAt(r, 2 * px, 2 * py)) continue;
            const int jitter = rnd.below(mc.i + mc.j + 1) % 3 != 0 ? 15 : -rnd.below(10);
            uint32_t& o = half[size_t(py) * size_t(halfWidth) + size_t(px)];
            o = blendPaint(o, jittered(c, jitter), uint32_t(mc.m), uint32_t(u0));
          }
          continue;
        }
        // A row's colours are drawn first, in the cells' order, then blended four pixels at a time.
        for (const MaskSpan& sp : brush.spans) {
          const int py = top + sp.i;
          const int x0 = std::max(left + sp.j0, 0), x1 = std::min(left + sp.j1, halfWidth);
          if (py < 0 || py >= halfHeight || x0 >= x1) continue;
          for (int px = x0; px < x1; ++px)
            colors[px - x0] = rnd.below(sp.i + (px - left) + 1) % 3 != 0 ? light : dark[rnd.below(10)];
          blendSpan(&half[size_t(py) * size_t(halfWidth) + size_t(x0)], colors.data(),
                    &brush.mask.alpha[size_t(sp.i) * size_t(maskW) + size_t(x0 - left)], x1 - x0, uint32_t(u0));
        }
      }
    }
  }
  r.rnd = rnd;
  r.a.report.checkpoint();
  const gfx::ImageRef img = gfx::Image::copyOf(half.data(), halfWidth, halfHeight, size_t(halfWidth) * 4,
                                               gfx::PixelLayout::BGRA_Premul);
  if (!img) throw std::bad_alloc();
  gfx::Canvas canvas(*r.a.dest);
  canvas.drawImageRect(img, gfx::Rect{0, 0, float(halfWidth), float(halfHeight)},
                       gfx::Rect{0, 0, float(r.width), float(r.height)}, gfx::Sampling::linear());
  if (!r.a.preview) r.a.report.showPartial(*r.a.dest, -1);
}

// A stroke with every random draw made: where its mask lies at each step, the colour of each painted
// cell, its opacity. What it does to the canvas depends on the strokes before it only where they overlap.
struct PlannedStroke {
  int brush;
  int centreTile;  // -1 when the centre is outside
  int opacity;
  uint32_t firstStep, steps;  // into Plan::steps
  uint32_t firstColor;        // into Plan::samples, one per mask cell
  int left, top;              // the mask's corner at the first step
  int centreX, centreY;       // the centre, within the picture
  int x0, y0, x1, y1;         // the pixels it can touch, [x0, x1) x [y0, y1), within the picture
};

// A tile's error after a stroke's pixels were added one by one with e = max(e + d, 0): for e >= 0
// the same as max(e + shift, floor), so a stroke's changes to a tile keep as one pair.
struct TileChange {
  int tile;
  int64_t shift, floor;
};

// What laying a stroke gave: whether the test kept it, and its changes to the tile errors.
struct StrokeOutcome {
  bool tested = false, kept = false;
  std::vector<TileChange> tiles;
};

// Strokes planned before they are laid: a plan holds at most this many.
constexpr size_t kPlanBatch = 256;

// Strokes planned in order, and which earlier ones each must wait for: the latest of those in each
// 32 x 32 cell of the picture it reaches. Those waited in turn for the ones before them, so a stroke
// is laid after every earlier stroke it may overlap; strokes that share no cell may go side by side.
// A plan is laid while it fills: its arrays get room for a whole plan up front, so that they never
// move while the laying reads them, and the strokes count for the laying once published.
struct Plan {
  std::vector<PlannedStroke> strokes;
  std::vector<std::pair<int, int>> steps;  // the mask's top-left corner per step
  std::vector<uint32_t> samples;           // per mask cell
  std::vector<StrokeOutcome> outcomes;
  std::vector<uint32_t> after;     // the strokes waited for, stroke by stroke
  std::vector<uint32_t> afterEnd;  // per stroke, where its part of `after` ends
  std::vector<int32_t> cellLast;   // per cell, the latest stroke reaching it (-1: none)
  int cellColumns = 0;
  std::atomic<size_t> published{0};  // the strokes the laying may take
  std::atomic<bool> closed{false};   // no more strokes come
  // Per stroke, whether it is laid.
  std::vector<std::atomic<bool>> laid = std::vector<std::atomic<bool>>(kPlanBatch);
  bool layingStarted = false;  // the planner's own note

  explicit Plan(const Run& r);
  void publish() { published.store(strokes.size(), std::memory_order_release); }
  void close() { closed.store(true, std::memory_order_release); }
  // Once the plan is laid.
  void clear() {
    strokes.clear();
    steps.clear();
    samples.clear();
    after.clear();
    afterEnd.clear();
    std::fill(cellLast.begin(), cellLast.end(), -1);
    for (size_t i = 0; i < kPlanBatch; ++i) laid[i].store(false, std::memory_order_relaxed);
    published.store(0, std::memory_order_relaxed);
    closed.store(false, std::memory_order_relaxed);
    layingStarted = false;
  }
};

// A cell's colour sample: bits 8..10 and 11..13 the offset from the cell plus 3 in x and y, or the
// stroke's centre; bits 0..7 the jitter plus 128.
constexpr uint32_t kAtCentre = 1u << 6;

// The generator's seed `k` steps on from `seed`, as one multiply and add.
template <unsigned k>
inline uint32_t seedAfter(uint32_t seed) {
  constexpr uint32_t kAdd = rtl::randSeedAfter(0, k), kMul = rtl::randSeedAfter(1, k) - kAdd;
  return seed * kMul + kAdd;
}

// Makes the random draws of one stroke of the current brush in cycle `cycle`, in the order the
// painting has always made them, and adds the stroke to the plan unless it was skipped.
void planStroke(Run& r, Plan& plan, int brushIndex, int cycle) {
  const Brush& brush = r.brushes[size_t(brushIndex)];
  const Settings& s = r.s;
  const int maskW = brush.mask.w, maskH = brush.mask.h;
  int left, top;
  const bool guided = r.rnd.below(100) < 90;
  if (guided) {
    const int tile = r.tiles.total <= 0 ? r.rnd.below(int64_t(r.tiles.columns) * r.tiles.rows)
                                        : r.tiles.pick(r.rnd.unit());
    left = r.rnd.below(32) + (tile % r.tiles.columns) * 32 - maskW / 2;
    top = r.rnd.below(32) + (tile / r.tiles.columns) * 32 - maskH / 2;
  } else {
    left = r.rnd.below(r.width - 1) - maskW / 2;
    top = r.rnd.below(r.height - 1) - maskH / 2;
  }
  const int cx = left + maskW / 2, cy = top + maskH / 2;
  const bool centreInside = r.inside(cx, cy);
  const int centreLength = centreInside ? r.length[r.at(cx, cy)] : 0;
  if (guided) {
    if (cycle > 50 && centreInside && centreLength < r.rnd.below(cycle / 8)) return;
  } else {
    if (r.rnd.below(290) < s.skipLevel) return;
    if (cycle > 50 && (!centreInside || centreLength < r.rnd.below(cycle / 4))) return;
  }
  double theta = r.interior(cx, cy) ? double(r.angle[r.at(cx, cy)]) : r.rnd.unit() * 6.28;
  const int bias = r.rnd.below(100) < 70 ? -50 : 100;
  double drift = r.rnd.unit() * 0.009 - 0.0045;
  const int n = centreInside
                    ? std::clamp(r.rnd.below((500 - cycle) / s.lengthDivisor) + (2 * centreLength) / s.lengthDivisor, 8,
                                 150)
                    : 10;
  PlannedStroke ps;
  ps.brush = brushIndex;
  ps.centreTile = centreInside ? r.tiles.of(cx, cy) : -1;
  ps.opacity = std::clamp(r.rnd.below(s.opacity / 2 + cycle / 30) + s.opacity / 8, 1, 255);

  // Each painted mask cell gets its colour once per stroke, sampled near where the stroke starts; the
  // draws are made here, the photo is read when the stroke is laid.
  ps.firstColor = uint32_t(plan.samples.size());
  ps.left = left, ps.top = top;
  ps.centreX = std::clamp(cx, 0, r.width - 1), ps.centreY = std::clamp(cy, 0, r.height - 1);
  const int centreLevel = s.abstraction / 5 + 80;
  // On a copy of the generator and into room made beforehand: the samples' stores cannot then be
  // taken for changes to the generator's state, which stays in a register.
  // Per cell, as the draws would be made one by one:
  //   jitter = below(i + j + 1) % 3 != 0 ? 25 : -below(20)
  //   below(150) + bias < centreLevel: the centre; else below(100) < abstraction: dx = below(7),
  //   dy = below(7); else dx = below(3) + 2, dy = below(3) + 2.
  // Each draw's seed is worked out straight from the cell's first, so the next cell's seed waits for
  // one multiply rather than for every draw before it.
  uint32_t seed = r.rnd.seed();
  plan.samples.resize(plan.samples.size() + brush.cells.size());
  uint32_t* out = &plan.samples[ps.firstColor];
  const int abstraction = s.abstraction;
  const auto rest = [&]<unsigned used>(std::integral_constant<unsigned, used>, int jitter) {
    const uint32_t centre = seedAfter<used + 1>(seed);
    if (int(rtl::scaleRandom(centre, 150)) + bias < centreLevel) {
      seed = centre;
      return kAtCentre << 8 | uint32_t(jitter + 128);
    }
    const bool far = int(rtl::scaleRandom(seedAfter<used + 2>(seed), 100)) < abstraction;
    const uint32_t sx = seedAfter<used + 3>(seed), sy = seedAfter<used + 4>(seed);
    const uint32_t range = far ? 7 : 3, offset = far ? 0 : 2;
    seed = sy;
    return ((rtl::scaleRandom(sx, range) + offset) | (rtl::scaleRandom(sy, range) + offset) << 3) << 8 |
           uint32_t(jitter + 128);
  };
  for (const MaskCell& mc : brush.cells) {
    if (rtl::scaleRandom(seedAfter<1>(seed), uint32_t(mc.i + mc.j + 1)) % 3 != 0)
      *out++ = rest(std::integral_constant<unsigned, 1>{}, 25);
    else *out++ = rest(std::integral_constant<unsigned, 2>{}, -int(rtl::scaleRandom(seedAfter<2>(seed), 20)));
  }
  r.rnd = RunRandom(seed);

  ps.firstStep = uint32_t(plan.steps.size());
  ps.steps = uint32_t(n + 1);
  int minL = INT32_MAX, minT = INT32_MAX, maxL = INT32_MIN, maxT = INT32_MIN;
  for (int k = 0; k <= n; ++k) {
    const int sl = left + int(std::floor(k * std::cos(theta))), st = top + int(std::floor(k * std::sin(theta)));
    if (r.test) {
      if (r.rnd.below(100) > 80) drift += r.rnd.unit() * 0.003 - 0.0015;
    } else if (r.rnd.below(100) > 85) {
      drift += r.rnd.unit() * 0.002 - 0.001;
    }
    theta += drift;
    plan.steps.emplace_back(sl, st);
    minL = std::min(minL, sl), maxL = std::max(maxL, sl), minT = std::min(minT, st), maxT = std::max(maxT, st);
  }
  ps.x0 = std::max(minL, 0), ps.x1 = std::min(maxL + maskW, r.width);
  ps.y0 = std::max(minT, 0), ps.y1 = std::min(maxT + maskH, r.height);

  // After the latest earlier stroke in each cell it shares.
  const auto self = int32_t(plan.strokes.size());
  const size_t own = plan.after.size();
  const int cx0 = ps.x0 / 32, cx1 = (std::max(ps.x1, ps.x0 + 1) - 1) / 32;
  const int cy0 = ps.y0 / 32, cy1 = (std::max(ps.y1, ps.y0 + 1) - 1) / 32;
  if (ps.x0 < ps.x1 && ps.y0 < ps.y1) {
    for (int y = cy0; y <= cy1; ++y)
      for (int x = cx0; x <= cx1; ++x) {
        int32_t& last = plan.cellLast[size_t(y) * plan.cellColumns + x];
        if (last >= 0 &&
            std::find(plan.after.begin() + ptrdiff_t(own), plan.after.end(), uint32_t(last)) == plan.after.end())
          plan.after.push_back(uint32_t(last));
        last = self;
      }
  }
  plan.afterEnd.push_back(uint32_t(plan.after.size()));
  plan.strokes.push_back(ps);
}

// Lays a planned stroke on the canvas; when strokes are tested, measures it against the photo and
// undoes it unless it brings the canvas closer. Touches only the pixels within the stroke's box, which
// no other stroke laid at the same time shares.
void layStroke(const Run& r, const Plan& plan, size_t index, StrokeScratch& scratch, StrokeOutcome& out) {
  const PlannedStroke& ps = plan.strokes[index];
  const Brush& brush = r.brushes[size_t(ps.brush)];
  const int maskW = brush.mask.w;
  scratch.colors.resize(brush.cells.size());
  uint32_t* colors = scratch.colors.data();
  const uint32_t* samples = &plan.samples[ps.firstColor];
  for (size_t c = 0; c < brush.cells.size(); ++c) {
    const uint32_t code = samples[c], at = code >> 8;
    int sx = ps.centreX, sy = ps.centreY;
    if (at != kAtCentre) {
      sx = std::clamp(ps.left + brush.cells[c].j + int(at & 7) - 3, 0, r.width - 1);
      sy = std::clamp(ps.top + brush.cells[c].i + int(at >> 3) - 3, 0, r.height - 1);
    }
    colors[c] = jittered(r.src(sx, sy), int(code & 0xFF) - 128);
  }
  const uint32_t opacity = uint32_t(ps.opacity);
  out.tested = out.kept = false;
  out.tiles.clear();
  const int bx = ps.x0, by = ps.y0, bw = ps.x1 - ps.x0, bh = ps.y1 - ps.y0;
  // A stroke wholly outside the picture paints nothing and is not tested.
  if (bw <= 0 || bh <= 0) return;
  const bool test = r.test;
  uint8_t* first = nullptr;
  if (test) {
    scratch.saved.resize(size_t(bw) * size_t(bh));
    for (int y = 0; y < bh; ++y)
      std::memcpy(&scratch.saved[size_t(y) * size_t(bw)], r.a.dest->row(by + y) + bx, size_t(bw) * 4);
    scratch.firstStep.assign(size_t(bw) * size_t(bh), 0);
    scratch.rowTouched.assign(size_t(bh), {bw, 0});
    first = scratch.firstStep.data();
  }
  // Marks box row y's columns [x0, x1) as painted by `step` where no earlier step did.
  const auto mark = [&](int y, int x0, int x1, uint8_t step) {
    uint8_t* f = first + size_t(y) * size_t(bw);
    int x = x0;
    const __m128i zero = _mm_setzero_si128(), stepBytes = _mm_set1_epi8(char(step));
    for (; x + 16 <= x1; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(f + x),
                       _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, zero), stepBytes)));
    }
    for (; x < x1; ++x) f[x] = f[x] ? f[x] : step;
    auto& range = scratch.rowTouched[size_t(y)];
    range.first = std::min(range.first, x0), range.second = std::max(range.second, x1);
  };
  for (uint32_t k = 0; k < ps.steps; ++k) {
    const auto [sl, st] = plan.steps[ps.firstStep + k];
    const uint8_t step = uint8_t(k + 1);  // at most 151 steps
    if (r.hasAlpha) {
      for (size_t c = 0; c < brush.cells.size(); ++c) {
        const MaskCell& mc = brush.cells[c];
        const int px = sl + mc.j, py = st + mc.i;
        if (px < 0 || py < 0 || px >= r.width || py >= r.height) continue;
        if (gfx::alphaOf(r.src(px, py)) == 0) continue;
        uint32_t& o = r.a.dest->row(py)[px];
        if (test) mark(py - by, px - bx, px - bx + 1, step);
        o = blendPaint(o, colors[c], uint32_t(mc.m), opacity);
      }
      continue;
    }
    for (const MaskSpan& sp : brush.spans) {
      const int py = st + sp.i;
      const int x0 = std::max(sl + sp.j0, 0), x1 = std::min(sl + sp.j1, r.width);
      if (py < 0 || py >= r.height || x0 >= x1) continue;
      if (test) mark(py - by, x0 - bx, x1 - bx, step);
      const int skip = x0 - (sl + sp.j0);
      blendSpan(r.a.dest->row(py) + x0, colors + sp.firstCell + skip,
                &brush.mask.alpha[size_t(sp.i) * size_t(maskW) + size_t(x0 - sl)], x1 - x0, opacity);
    }
  }
  if (!test) return;

  // The colour errors of the painted pixels, four at a time: the bytes of unpainted pixels and the
  // alpha bytes are cleared on both sides of the difference.
  int64_t before = 0, after = 0, touched = 0;
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m128i colorBytes = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
  for (int y = 0; y < bh; ++y) {
    const auto [tx0, tx1] = scratch.rowTouched[size_t(y)];
    const uint8_t* f = first + size_t(y) * size_t(bw);
    const uint32_t* was = &scratch.saved[size_t(y) * size_t(bw)];
    const uint32_t* now = r.a.dest->row(by + y) + bx;
    const uint32_t* photo = &r.photo[r.at(bx, by + y)];
    int x = tx0;
    __m128i sumBefore = zero, sumAfter = zero;
    for (; x + 4 <= tx1; x += 4) {
      int32_t f4;
      std::memcpy(&f4, f + x, 4);
      const __m128i painted = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_shuffle_epi8(_mm_cvtsi32_si128(f4), spread), zero),
                                               colorBytes);
      touched += std::popcount(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(painted, zero)))));
      const auto load = [&](const uint32_t* px) {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), painted);
      };
      const __m128i p = load(photo);
      sumBefore = _mm_add_epi64(sumBefore, _mm_sad_epu8(p, load(was)));
      sumAfter = _mm_add_epi64(sumAfter, _mm_sad_epu8(p, load(now)));
    }
    before += 32 * (_mm_cvtsi128_si64(sumBefore) + _mm_extract_epi64(sumBefore, 1));
    after += 32 * (_mm_cvtsi128_si64(sumAfter) + _mm_extract_epi64(sumAfter, 1));
    for (; x < tx1; ++x) {
      if (!f[x]) continue;
      ++touched;
      before += 32 * colorError(photo[x], was[x]);
      after += 32 * colorError(photo[x], now[x]);
    }
  }
  out.tested = touched > 0;
  if (!out.tested) return;
  if (double(after) * double(r.s.acceptance) >= double(before)) {
    for (int y = 0; y < bh; ++y) {
      const auto [tx0, tx1] = scratch.rowTouched[size_t(y)];
      if (tx0 < tx1)
        std::memcpy(r.a.dest->row(by + y) + bx + tx0, &scratch.saved[size_t(y) * size_t(bw) + size_t(tx0)],
                    size_t(tx1 - tx0) * 4);
    }
    return;
  }
  out.kept = true;
  // The painted pixels in the order they were first painted: by step, then row, then column.
  scratch.stepStart.assign(ps.steps + 2, 0);
  for (int y = 0; y < bh; ++y) {
    const auto [tx0, tx1] = scratch.rowTouched[size_t(y)];
    const uint8_t* f = first + size_t(y) * size_t(bw);
    for (int x = tx0; x < tx1; ++x)
      if (f[x]) ++scratch.stepStart[f[x]];
  }
  uint32_t sum = 0;
  for (uint32_t& n : scratch.stepStart) sum += std::exchange(n, sum);
  scratch.order.resize(size_t(bw) * size_t(bh));
  for (int y = 0; y < bh; ++y) {
    const auto [tx0, tx1] = scratch.rowTouched[size_t(y)];
    const uint8_t* f = first + size_t(y) * size_t(bw);
    for (int x = tx0; x < tx1; ++x)
      if (f[x]) scratch.order[scratch.stepStart[f[x]]++] = uint32_t(y * bw + x);
  }
  // The tiles of the stroke's box, in a small grid of their own while the pixels are gone through.
  const int tx0 = bx / 32, ty0 = by / 32, tw = (ps.x1 - 1) / 32 - tx0 + 1, th = (ps.y1 - 1) / 32 - ty0 + 1;
  out.tiles.resize(size_t(tw) * size_t(th));
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) out.tiles[size_t(y) * tw + x] = {r.tiles.of((tx0 + x) * 32, (ty0 + y) * 32), 0, 0};
  for (int64_t i = 0; i < touched; ++i) {
    const uint32_t local = scratch.order[size_t(i)];
    const int x = bx + int(local % uint32_t(bw)), y = by + int(local / uint32_t(bw));
    const uint32_t p = r.src(x, y);
    TileChange& c = out.tiles[size_t(y / 32 - ty0) * tw + (x / 32 - tx0)];
    const int d = colorError(p, r.a.dest->row(y)[x]) - colorError(p, scratch.saved[local]);
    c.shift += d;
    c.floor = std::max<int64_t>(c.floor + d, 0);
  }
}

// Lays the plan's strokes as they are published until it is closed, each worker taking the next
// stroke in order once the strokes it waits for are laid; then applies their outcomes to the tiles
// in the strokes' order. The canvas and the tiles end as after laying the strokes one by one.
void layPlan(Run& r, Plan& plan) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};  // a worker threw: the others stop rather than wait for its stroke
  const auto planned = [&](size_t i) {
    while (i >= plan.published.load(std::memory_order_acquire)) {
      if (failed.load(std::memory_order_relaxed)) return false;
      if (plan.closed.load(std::memory_order_acquire)) return i < plan.published.load(std::memory_order_acquire);
      std::this_thread::yield();
    }
    return true;
  };
  const auto waitLaid = [&](size_t stroke) {
    while (!plan.laid[stroke].load(std::memory_order_acquire)) {
      if (failed.load(std::memory_order_relaxed)) return false;
      std::this_thread::yield();
    }
    return true;
  };
  rtl::parallelTasks(rtl::workerCount(), r.ctx.job, [&](const rtl::JobContext&, int) {
    // Kept by each worker: the box copies of large strokes would otherwise be fresh pages every time.
    thread_local StrokeScratch scratch;
    try {
      for (size_t i = next.fetch_add(1); planned(i); i = next.fetch_add(1)) {
        for (size_t k = i ? plan.afterEnd[i - 1] : 0; k < plan.afterEnd[i]; ++k)
          if (!waitLaid(plan.after[k])) return;
        layStroke(r, plan, i, scratch, plan.outcomes[i]);
        plan.laid[i].store(true, std::memory_order_release);
      }
    } catch (...) {
      failed.store(true);
      throw;
    }
  });
  const size_t n = plan.published.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    const StrokeOutcome& out = plan.outcomes[i];
    if (!out.tested) continue;
    for (const TileChange& c : out.tiles) {
      int64_t& e = r.tiles.error[size_t(c.tile)];
      e = std::max(e + c.shift, c.floor);
    }
    const int centreTile = plan.strokes[i].centreTile;
    if (centreTile < 0) continue;
    if (out.kept) r.tiles.count[size_t(centreTile)] = 0;
    else ++r.tiles.count[size_t(centreTile)];
  }
}

Plan::Plan(const Run& r) : cellColumns((r.width + 31) / 32) {
  cellLast.assign(size_t(cellColumns) * size_t((r.height + 31) / 32), -1);
  // A stroke takes at most 151 steps of at most one pixel each way, so its box reaches at most
  // 302 pixels beyond its mask in each direction.
  size_t cells = 0, boxCells = 0;
  for (const Brush& b : r.brushes) {
    cells = std::max(cells, b.cells.size());
    boxCells = std::max(boxCells, size_t((b.mask.w + 302) / 32 + 2) * size_t((b.mask.h + 302) / 32 + 2));
  }
  strokes.reserve(kPlanBatch);
  steps.reserve(kPlanBatch * 151);
  samples.reserve(kPlanBatch * cells);
  outcomes.resize(kPlanBatch);
  after.reserve(kPlanBatch * boxCells);
  afterEnd.reserve(kPlanBatch);
}

void strokeCycles(Run& r) {
  const int64_t perCycle = int64_t(r.width) * r.height * r.s.countFactor / 48400;
  // A cycle's strokes depend only on the tile weights of its start, not on the canvas: they are laid
  // on another thread as they are planned. One plan is laid at a time; when it is full, the next
  // fills meanwhile and is laid once it is done.
  Plan plans[2] = {Plan(r), Plan(r)};
  // One laying thread for the whole run: a cycle pays neither for a new thread nor for fresh pages of
  // the workers' scratch.
  rtl::TaskThread layer;
  // On the way out, the laying gets no more strokes: it ends before the thread is stopped.
  struct CloseOnExit {
    Plan* plans;
    ~CloseOnExit() {
      for (int i = 0; i < 2; ++i) plans[i].close();
    }
  } closeOnExit{plans};
  // Starts laying `plan` once the laying before it has ended; `wait` for that end, or try again later.
  const auto layWhenFree = [&](Plan& plan, bool wait) {
    if (plan.layingStarted || (!wait && layer.busy())) return;
    layer.wait();
    layer.start([&r, &plan] { layPlan(r, plan); });
    plan.layingStarted = true;
  };
  int filling = 0;
  int current = 0, repeats = 1;
  for (int cycle = 0; cycle <= 500; ++cycle) {
    if (cycle == 50) current = 1;
    if (cycle == 400) current = 2, repeats = 12;
    if (r.doClear && cycle == 15) r.test = true;
    if (cycle == 5 || cycle == 10 || cycle == 15 || cycle == 50 || cycle == 200 || cycle == 400)
      r.tiles.compute(*r.a.dest, r.photo.data(), r.width, r.height);
    r.tiles.buildWeights();
    const int64_t strokeCount = perCycle * repeats;
    for (int64_t s = 0; s <= strokeCount; ++s) {
      if (s % 25 == 0) r.a.report.checkpoint();
      if (s == 0 && cycle % 5 == 0) {
        const int progress = int(rtl::roundHalfEven(cycle * 80.0 / 500)) + 20;
        r.a.report.step(*r.a.dest, progress);
        if (!r.a.preview && cycle % 10 == 0) r.a.report.showPartial(*r.a.dest, -1);
      }
      Plan& plan = plans[filling];
      planStroke(r, plan, current, cycle);
      plan.publish();
      layWhenFree(plan, false);
      if (plan.strokes.size() >= kPlanBatch) {
        plan.close();
        layWhenFree(plan, true);
        // The other plan was laid before this one began.
        filling ^= 1;
        plans[filling].clear();
      }
    }
    // The next cycle's weights read the tiles after every stroke of this one.
    Plan& plan = plans[filling];
    plan.close();
    if (!plan.strokes.empty()) layWhenFree(plan, true);
    layer.wait();
    r.a.report.checkpoint();
    plan.clear();
  }
}

// The source's alpha back on every pixel, the colours premultiplied by it.
void restoreAlpha(Run& r) {
  for (int y = 0; y < r.height; ++y) {
    uint32_t* d = r.a.dest->row(y);
    for (int x = 0; x < r.width; ++x) {
      const uint32_t a = gfx::alphaOf(r.src(x, y)), da = gfx::alphaOf(d[x]);
      // The straight colour times a, rounded, never above a.
      const auto rescaled = [&](uint32_t c) { return std::min((c * a * 2 + da) / (2 * da), a); };
      d[x] = da == 0
                 ? gfx::argb(a, 0, 0, 0)
                 : gfx::argb(a, rescaled(gfx::redOf(d[x])), rescaled(gfx::greenOf(d[x])), rescaled(gfx::blueOf(d[x])));
    }
  }
}

void finish(Run& r) {
  r.a.report.checkpoint();
  engine::sharpenSurface(nullptr, r.a.dest, r.doClear ? 40 : 10);
  if (r.s.saturation != 0) vibrancePop(r.a.dest->snapshot(), r.a.dest, {.saturation = r.s.saturation}, &r.ctx);
  if (r.hasAlpha) restoreAlpha(r);
}

}  // namespace

void applyBrushstrokes2(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  // Too small to paint: the document stays as it is, rather than becoming the bare canvas.
  if (width < 10 || height < 10) throw engine::NothingToDo();
  auto run = std::make_unique<Run>(a, width, height);
  Run& r = *run;
  r.a.report.checkpoint();
  // Straight colours read in bands on the workers, into memory not zeroed first: on a large photo the
  // system's zeroing and the conversion would hold a cancel for a fifth of a second.
  if (!r.photo.allocate(size_t(width) * size_t(height))) throw std::bad_alloc();
  std::atomic<bool> unread{false};
  rtl::parallelFor(0, height, 64, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    if (!a.source->readPixels(r.photo.data() + size_t(y0) * size_t(width), size_t(width) * 4,
                              gfx::PixelLayout::BGRA_Unpremul, 0, y0, width, y1 - y0))
      unread = true;
  });
  if (unread) return;
  r.hasAlpha = a.source->hasTransparency();

  r.a.report.checkpoint();
  r.doClear = startCanvas(r.a, r.hasAlpha);
  r.a.report.checkpoint();
  r.test = !r.doClear;
  directionField(r);

  r.a.report.checkpoint();
  engine::AssetRepository& repo = *a.ctx->assets;
  for (const char* name : {"PaintBrushSim", "PaintBrushSim2", "PaintBrushSim3"})
    r.brushes.emplace_back(loadBrushMask(repo.image(name)));

  r.a.report.checkpoint();
  if (r.doClear) underpaint(r);
  r.a.report.checkpoint();
  r.tiles.compute(*a.dest, r.photo.data(), width, height);
  r.tiles.buildWeights();

  strokeCycles(r);
  finish(r);
}

}  // namespace effects
