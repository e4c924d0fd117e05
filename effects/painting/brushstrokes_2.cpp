// Brushstrokes 2: a direction field across the photo's strongest colour edges, a half-size
// underpainting of long strokes, then 501 cycles of bristle strokes dragged along the field, placed
// mostly in the tiles with the most colour error and, once the picture has formed, each tested and
// undone unless it brings the canvas closer to the photo.
#include "effects/painting/brushstrokes_2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "effects/painting/run_random.h"
#include "effects/painting/start_canvas.h"
#include "effects/painting/vibrance_pop.h"
#include "engine/asset_repository.h"
#include "engine/canvas_prep.h"
#include "engine/image_ops.h"
#include "gfx/canvas.h"
#include "gfx/types.h"
#include "rtl/numbers.h"

namespace effects {
namespace {
enum class Slider { BrushSize, Iterations, Abstraction, Saturation, Opacity };
}  // namespace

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

void Tiles::compute(const gfx::Surface& canvas, const std::vector<uint32_t>& photo, int width, int height) {
  std::fill(error.begin(), error.end(), 0);
  std::fill(count.begin(), count.end(), 0);
  for (int y = 0; y < height; ++y) {
    const uint32_t* d = canvas.row(y);
    const uint32_t* s = photo.data() + size_t(y) * size_t(width);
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
struct Brush {
  Mask mask;
  std::vector<MaskCell> cells;
  explicit Brush(Mask m) : mask(std::move(m)) {
    for (int i = 0; i < mask.h; ++i)
      for (int j = 0; j < mask.w; ++j) {
        const int a = mask.alpha[size_t(i) * size_t(mask.w) + size_t(j)];
        if (a) cells.push_back({i, j, a, i * mask.w + j});
      }
  }
};

struct Touched {
  int x, y;
  uint32_t before;
};

struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  std::vector<uint32_t> photo;  // the source with straight (unpremultiplied) colours
  bool hasAlpha = false;
  bool doClear = false;
  bool test = false;            // strokes are tested and undone when they do not help
  std::vector<uint8_t> length;  // edge strength per pixel
  std::vector<float> angle;     // stroke direction per pixel
  std::vector<Brush> brushes;   // large, medium, small
  Tiles tiles;
  std::vector<uint32_t> colours;
  std::vector<Touched> touched;
  size_t touchedCapacity = 0;
  std::vector<uint8_t> marks;
  RunRandom rnd;

  Run(const engine::EffectRun& args, int w, int h)
      : a(args), ctx(*args.ctx), s(args), width(w), height(h), tiles(w, h) {}
  uint32_t src(int x, int y) const { return photo[size_t(y) * size_t(width) + size_t(x)]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  bool interior(int x, int y) const { return x >= 1 && y >= 1 && x <= width - 2 && y <= height - 2; }
  size_t at(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
  // A preview's progress comes with its picture so far; a final run's alone.
  void reportProgress(int value) const {
    if (a.preview) a.report.showPartial(*a.dest, value);
    else a.report.progress(value);
  }
};

inline int ch(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
inline int colourError(uint32_t p, uint32_t q) {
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

inline uint32_t jittered(uint32_t c, int j) {
  return gfx::argb(0, unsigned(std::clamp(ch(c, 16) + j, 0, 255)), unsigned(std::clamp(ch(c, 8) + j, 0, 255)),
                   unsigned(std::clamp(ch(c, 0) + j, 0, 255)));
}

// Per pixel: the strongest of the three channels' Scharr responses in each direction; strong edges
// give a direction along them, weak ones a random one.
void directionField(Run& r) {
  const int width = r.width, height = r.height;
  r.length.assign(size_t(width) * size_t(height), 0);
  r.angle.assign(size_t(width) * size_t(height), 0.0f);
  for (int y = 1; y <= height - 2; ++y) {
    if (y % 64 == 0) {
      r.a.report.checkpoint();
      r.reportProgress(int(rtl::roundHalfEven(double(y) * 5 / height)));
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
  for (int gy = 0; gy <= rows; ++gy) {
    if (gy % 4 == 0) {
      r.a.report.checkpoint();
      r.reportProgress(int(rtl::roundHalfEven(double(gy) * 15 / (rows + 1))) + 5);
    }
    for (int gx = 0; gx <= halfWidth / 40; ++gx) {
      r.a.report.checkpoint();
      const int hx = 40 * gx, hy = 40 * gy;
      const int fx = maskW / 2 + hx / 2, fy = maskH / 2 + hy / 2;
      double theta = r.interior(fx, fy) ? double(r.angle[r.at(fx, fy)]) : r.rnd.unit() * 6.28;
      double drift = r.rnd.unit() * 0.005 - 0.0025;
      const int u0 = std::clamp(r.rnd.below(r.s.opacity / 10) + 15, 0, 255);
      const uint32_t c = r.src(std::clamp((maskW / 2 + hx) * 2, 0, r.width - 1),
                               std::clamp((maskH / 2 + hy) * 2, 0, r.height - 1));
      if (r.hasAlpha && gfx::alphaOf(c) == 0) continue;
      const int spread = r.rnd.below((halfWidth + halfHeight) / 128);  // drawn before the next: one statement each
      const int n = spread + r.rnd.below(20) + 10;
      for (int k = 0; k <= n; ++k) {
        const int left = hx + int(std::floor(k * std::cos(theta))), top = hy + int(std::floor(k * std::sin(theta)));
        if (r.rnd.below(100) > 74) drift += r.rnd.unit() * 0.003 - 0.0015;
        theta += drift;
        for (const MaskCell& mc : brush.cells) {
          const int px = left + mc.j, py = top + mc.i;
          if (px < 0 || py < 0 || px >= halfWidth || py >= halfHeight) continue;
          if (sourceTransparentAt(r, 2 * px, 2 * py)) continue;
          const int jitter = r.rnd.below(mc.i + mc.j + 1) % 3 != 0 ? 15 : -r.rnd.below(10);
          uint32_t& o = half[size_t(py) * size_t(halfWidth) + size_t(px)];
          o = blendPaint(o, jittered(c, jitter), uint32_t(mc.m), uint32_t(u0));
        }
      }
    }
  }
  r.a.report.checkpoint();
  const gfx::ImageRef img = gfx::Image::copyOf(half.data(), halfWidth, halfHeight, size_t(halfWidth) * 4,
                                               gfx::PixelLayout::BGRA_Premul);
  if (!img) return;
  gfx::Canvas canvas(*r.a.dest);
  canvas.drawImageRect(img, gfx::Rect{0, 0, float(halfWidth), float(halfHeight)},
                       gfx::Rect{0, 0, float(r.width), float(r.height)}, gfx::Sampling::linear());
  if (!r.a.preview) r.a.report.showPartial(*r.a.dest, -1);
}

// One stroke of the current brush in cycle `cycle`.
void paintStroke(Run& r, const Brush& brush, int cycle) {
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
  const int strokeOpacity = std::clamp(r.rnd.below(s.opacity / 2 + cycle / 30) + s.opacity / 8, 1, 255);

  // Each painted mask cell gets its colour once per stroke, sampled near where the stroke starts.
  const int ccx = std::clamp(cx, 0, r.width - 1), ccy = std::clamp(cy, 0, r.height - 1);
  for (const MaskCell& mc : brush.cells) {
    const int jitter = r.rnd.below(mc.i + mc.j + 1) % 3 != 0 ? 25 : -r.rnd.below(20);
    int sx, sy;
    if (r.rnd.below(150) + bias < s.abstraction / 5 + 80) {
      sx = ccx, sy = ccy;
    } else if (r.rnd.below(100) < s.abstraction) {
      sx = left + mc.j + r.rnd.below(7) - 3;
      sy = top + mc.i + r.rnd.below(7) - 3;
    } else {
      sx = left + mc.j + r.rnd.below(3) - 1;
      sy = top + mc.i + r.rnd.below(3) - 1;
    }
    r.colours[size_t(mc.index)] = jittered(r.src(std::clamp(sx, 0, r.width - 1), std::clamp(sy, 0, r.height - 1)),
                                           jitter);
  }

  for (int k = 0; k <= n; ++k) {
    const int sl = left + int(std::floor(k * std::cos(theta))), st = top + int(std::floor(k * std::sin(theta)));
    if (r.test) {
      if (r.rnd.below(100) > 80) drift += r.rnd.unit() * 0.003 - 0.0015;
    } else if (r.rnd.below(100) > 85) {
      drift += r.rnd.unit() * 0.002 - 0.001;
    }
    theta += drift;
    for (const MaskCell& mc : brush.cells) {
      const int px = sl + mc.j, py = st + mc.i;
      if (px < 0 || py < 0 || px >= r.width || py >= r.height) continue;
      if (r.hasAlpha && gfx::alphaOf(r.src(px, py)) == 0) continue;
      uint32_t& o = r.a.dest->row(py)[px];
      if (r.test) {
        uint8_t& mark = r.marks[r.at(px, py)];
        if (!mark && r.touched.size() < r.touchedCapacity) {
          mark = 1;
          r.touched.push_back({px, py, o});
        }
      }
      o = blendPaint(o, r.colours[size_t(mc.index)], uint32_t(mc.m), uint32_t(strokeOpacity));
    }
  }
  if (!r.test || r.touched.empty()) return;

  int64_t before = 0, after = 0;
  for (const Touched& t : r.touched) {
    const uint32_t p = r.src(t.x, t.y);
    before += 32 * colourError(p, t.before);
    after += 32 * colourError(p, r.a.dest->row(t.y)[t.x]);
  }
  const int centreTile = centreInside ? r.tiles.of(cx, cy) : -1;
  if (double(after) * double(s.acceptance) >= double(before)) {
    for (const Touched& t : r.touched) r.a.dest->row(t.y)[t.x] = t.before;
    if (centreTile >= 0) ++r.tiles.count[size_t(centreTile)];
  } else {
    for (const Touched& t : r.touched) {
      const uint32_t p = r.src(t.x, t.y);
      int64_t& e = r.tiles.error[size_t(r.tiles.of(t.x, t.y))];
      e = std::max<int64_t>(e + colourError(p, r.a.dest->row(t.y)[t.x]) - colourError(p, t.before), 0);
    }
    if (centreTile >= 0) r.tiles.count[size_t(centreTile)] = 0;
  }
  for (const Touched& t : r.touched) r.marks[r.at(t.x, t.y)] = 0;
  r.touched.clear();
}

void strokeCycles(Run& r) {
  const int64_t perCycle = int64_t(r.width) * r.height * r.s.countFactor / 48400;
  int current = 0, repeats = 1;
  for (int cycle = 0; cycle <= 500; ++cycle) {
    if (cycle == 50) current = 1;
    if (cycle == 400) current = 2, repeats = 12;
    if (r.doClear && cycle == 15) r.test = true;
    if (cycle == 5 || cycle == 10 || cycle == 15 || cycle == 50 || cycle == 200 || cycle == 400)
      r.tiles.compute(*r.a.dest, r.photo, r.width, r.height);
    r.tiles.buildWeights();
    const int64_t strokeCount = perCycle * repeats;
    for (int64_t s = 0; s <= strokeCount; ++s) {
      if (s % 25 == 0) r.a.report.checkpoint();
      if (s == 0 && cycle % 5 == 0) {
        const int progress = int(rtl::roundHalfEven(cycle * 80.0 / 500)) + 20;
        r.reportProgress(progress);
        if (!r.a.preview && cycle % 10 == 0) r.a.report.showPartial(*r.a.dest, -1);
      }
      paintStroke(r, r.brushes[size_t(current)], cycle);
    }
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
  if (r.s.saturation != 0) vibrancePop(r.a.dest->snapshot(), r.a.dest, 0, r.s.saturation, 0, 0, 100, false, &r.ctx);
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
  r.photo.resize(size_t(width) * size_t(height));
  if (!a.source->readPixels(r.photo.data(), size_t(width) * 4, gfx::PixelLayout::BGRA_Unpremul)) return;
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
  r.tiles.compute(*a.dest, r.photo, width, height);
  r.tiles.buildWeights();

  int maskW = 0, maskH = 0;
  for (const Brush& b : r.brushes) maskW = std::max(maskW, b.mask.w), maskH = std::max(maskH, b.mask.h);
  r.colours.assign(size_t(maskW) * size_t(maskH), 0);
  r.touchedCapacity = size_t(std::min<int64_t>(int64_t(width) * height, 200 * int64_t(maskW) * maskH));
  r.touched.reserve(std::min<size_t>(r.touchedCapacity, 1 << 16));
  r.marks.assign(size_t(width) * size_t(height), 0);

  strokeCycles(r);
  finish(r);
}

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
};

}  // namespace effects
