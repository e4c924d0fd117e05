// Watercolor splashes: wash blotches cut from the brush sheet, tinted with the photo's colour and
// turned along its edges, laid in passes from large to small: two jittered grids cover the picture,
// then each stamp goes to the worst-matching of a few random spots. A stamp is laid only when it
// lowers the colour error enough; large ones get a light relief.
#include "effects/painting/watercolor_splashes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/painting/brush_stamps.h"
#include "effects/painting/gradient_map.h"
#include "effects/painting/mip_levels.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/run_random.h"
#include "effects/painting/stamp_compositing.h"
#include "effects/painting/start_canvas.h"
#include "effects/painting/turned_stamp.h"
#include "engine/canvas_prep.h"
#include "gfx/canvas.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {
enum class Slider { MinBrushSize, MaxBrushSize, Iterations, Quality, Opacity };
}  // namespace

const engine::EffectDescriptor kWatercolorSplashesEffect = {
    .number = 303,
    .name = "Watercolor splashes",
    .scriptId = "WatercolorSplashes",
    .listText = "Watercolor splashes",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::MinBrushSize, {"min brush size", 10}},
                                             {Slider::MaxBrushSize, {"max brush size", 70}},
                                             {Slider::Iterations, {"iterations", 50}},
                                             {Slider::Quality, {"quality", 50}},
                                             {Slider::Opacity, {"opacity", 80}}}),
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::Watercolor},
    .routine = applyWatercolorSplashes,
    .clampsSliders = true,
    .minSide = 10,
};

namespace watercolor_splashes {

Settings::Settings(const engine::EffectRun& a) {
  const int smallest = a.slider(Slider::MinBrushSize);
  const int largest = std::max(a.slider(Slider::MaxBrushSize), smallest);
  const int quality = a.slider(Slider::Quality);
  minSize = std::clamp(int(rtl::roundHalfEven(smallest * 5.12)), 3, 512);
  maxSize = std::min(int(rtl::roundHalfEven(largest * 5.12)), 512);
  if (minSize > maxSize) minSize = maxSize;
  density = float(std::max(a.slider(Slider::Iterations), 1)) / 15.0f + 0.8f;
  baseTries = quality < 20 ? 1 : quality < 50 ? 2 : quality < 70 ? 3 : quality < 90 ? 5 : 8;
  samples = quality > 80 ? 30 : quality > 50 ? 20 : 10;
  lastPass = int(rtl::roundHalfEven(quality / 100.0 * 4)) + 10;
  earlyStop = quality < 75;
  finerError = quality > 70;
  alpha = std::max(float(a.slider(Slider::Opacity)) / 100.0f, 0.1f);
}

Pass passOf(const Settings& s, int p, bool cleared, int width, int height) {
  Pass r{};
  const float t = float(s.lastPass - p) / float(s.lastPass);
  r.size = s.minSize + int(rtl::roundHalfEven(double(float(s.maxSize - s.minSize) * t * (t * t))));
  r.stampSize = std::max(r.size, 1);
  r.grid = t > 0.87f;
  r.gridStep = std::max(int(rtl::roundHalfEven(double(float(r.size) / s.density))), 1);
  r.tries = s.baseTries + (r.size > 40 ? 2 : 0);
  int me = int(rtl::roundHalfEven(50.0 * (s.maxSize - r.size) / std::max(s.maxSize - s.minSize, 1))) + 3;
  if (s.finerError) me -= 10;
  me = std::max(me, 2);
  if (!cleared) me /= 2;
  r.errorLevel = me;
  r.threshold = rtl::roundHalfEven(0.1 * double(r.stampSize) * r.stampSize);
  if (!cleared) r.threshold /= 4;
  r.placements = r.size == 0
                     ? 200
                     : std::clamp<int64_t>(rtl::roundHalfEven(double(width) * height * 3 / (double(r.size) * r.size)),
                                           200, 30000);
  return r;
}

float stampAxisAngle(const gfx::ImageRef& stamp) {
  if (!stamp || !stamp->data()) return 0.0f;
  double m = 0, sx = 0, sy = 0;
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x) {
      const int a = gfx::alphaOf(row[x]);
      if (a < 21) continue;
      m += a, sx += double(x) * a, sy += double(y) * a;
    }
  }
  if (m < 1000) return 0.0f;
  const double cx = sx / m, cy = sy / m;
  double mu20 = 0, mu02 = 0, mu11 = 0;
  for (int y = 0; y < stamp->height(); ++y) {
    const uint32_t* row = stamp->row(y);
    for (int x = 0; x < stamp->width(); ++x) {
      const int a = gfx::alphaOf(row[x]);
      if (a < 21) continue;
      mu20 += (x - cx) * (x - cx) * a, mu02 += (y - cy) * (y - cy) * a, mu11 += (x - cx) * (y - cy) * a;
    }
  }
  return float(0.5 * std::atan2(2 * mu11, mu20 - mu02));
}

}  // namespace watercolor_splashes

namespace {

using namespace watercolor_splashes;

constexpr int kScratchSide = 778;  // the largest stamp turned, plus margin
constexpr int kReliefStrength = 20;
// Stamps whose window holds this many pixels (sampled ones, for the gain) go to the workers in bands.
constexpr int64_t kParallelStampPixels = 262144;
constexpr int64_t kParallelGainSamples = 32768;

struct Stamp {
  std::vector<gfx::ImageRef> mips;
  std::vector<AlphaPlane> planes;
  PaintedBox painted;
  float angle = 0;
  TurnedStamp turned(float a, int size) const { return TurnedStamp(mips, planes, painted, a, float(size)); }
};

struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  bool doClear = false;
  gfx::ImageRef photo;                       // the photo as the stamps read it
  const gfx::Image* alphaPicture = nullptr;  // whose alpha the painting gets at the end
  std::vector<const uint32_t*> src;
  std::vector<uint32_t*> dst;
  GradientMap grad;
  std::vector<uint32_t> scratch;  // kScratchSide squared: the stamp being laid, centred on (mid, mid)
  std::vector<uint32_t*> scr;
  std::vector<std::pair<int, int>> painted;  // per scratch row, the columns the laid stamp can cover
  std::vector<float> alphas;                 // one row of the stamp's alphas
  int mid = kScratchSide / 2;
  std::vector<Stamp> stamps;
  RunRandom rnd;

  Run(const engine::EffectRun& args, int w, int h) : a(args), ctx(*args.ctx), s(args), width(w), height(h) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

void cutStamps(Run& r) {
  for (gfx::ImageRef& img : cutBrushStamps(r.ctx.inputs.brushSheet)) {
    Stamp st;
    st.angle = stampAxisAngle(img);
    st.mips = mipLevels(img);
    st.planes = alphaPlanes(st.mips);
    st.painted = paintedBoxOf(img, 0);
    r.stamps.push_back(std::move(st));
  }
}

// The stamp's pixel where its alpha is `a`: tinted and at the paint's opacity.
inline uint32_t stampPixel(const Run& r, uint32_t tint, float a) {
  return a > 0 ? tintedPixel(tint, a, r.s.alpha) : 0u;
}

// The stamp's alphas at scratch columns from, from + step, ... up to `to`, of row yy, into `out`;
// `from` must lie on the step's grid. Returns how many.
int alphaRow(const Run& r, const TurnedStamp& st, int yy, int from, int to, int step, float* out) {
  const int n = (to - from) / step + 1;
  st.alphaRow(from - r.mid, float(yy - r.mid) + 0.5f, n, out, step);
  return n;
}

// The scratch columns of row yy, within lo..hi, that can meet the stamp's paint.
bool stampSpan(const Run& r, const TurnedStamp& st, int yy, int lo, int hi, int& from, int& to) {
  double d0 = lo - r.mid + 0.5, d1 = hi - r.mid + 0.5;
  if (!st.span(float(yy - r.mid) + 0.5f, d0, d1)) return false;
  from = std::max(lo, int(std::floor(d0 - 0.5)) + r.mid);
  to = std::min(hi, int(std::ceil(d1 - 0.5)) + r.mid);
  return from <= to;
}

// Rows first..last of a stamp's window, in bands on the workers when the window holds at least
// `parallelFrom` pixels to visit: each band is handed its own row of alphas.
template <class Body>
void overRows(Run& r, int first, int last, int64_t pixels, int64_t parallelFrom, const Body& body) {
  if (first > last) return;
  if (pixels < parallelFrom) {
    body(first, last + 1, r.alphas.data());
    return;
  }
  const int grain = std::max<int>(1, int(int64_t(last - first + 1) * 16384 / std::max<int64_t>(pixels, 1)));
  rtl::parallelFor(first, last + 1, grain, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    std::vector<float> alphas(static_cast<size_t>(kScratchSide));
    body(lo, hi, alphas.data());
  });
}

// Gain of the stamp centred on (x, y): the colour error it removes on a sampled grid of the scratch
// window; a spot that already matches well (mean error below the level) counts as no place for it.
// The stamp is sampled only where the grid reads it; the sums are whole numbers, so bands of the grid's
// rows can be summed apart.
int64_t gainAt(Run& r, const Pass& ps, const TurnedStamp& st, uint32_t tint, int x, int y, int lo, int hi) {
  const int q = ps.stampSize > 50 ? 4 : ps.stampSize > 30 ? 3 : 2;
  // The grid's rows on the picture, numbered from the first.
  const int first = lo + (q - lo % q) % q;
  const int rowLo = std::max(first, first + (r.mid - y - first + q - 1) / q * q);
  const int rowHi = std::min(hi, r.height - 1 + r.mid - y);
  std::atomic<int64_t> totalGain{0}, totalSum{0}, totalCount{0};
  const int rows = rowLo <= rowHi ? (rowHi - rowLo) / q + 1 : 0;
  const int64_t cols = std::min(hi, r.width - 1 + r.mid - x) - std::max(lo, r.mid - x) + 1;
  overRows(r, 0, rows - 1, int64_t(rows) * std::max<int64_t>(cols, 0) / q, kParallelGainSamples,
           [&](int k0, int k1, float* alphas) {
             int64_t gain = 0, sum = 0, count = 0;
             for (int k = k0; k < k1; ++k) {
               const int yy = rowLo + k * q;
               const int cy = y + yy - r.mid;
               int from, to;
               if (!stampSpan(r, st, yy, lo, hi, from, to)) continue;
               // The grid's columns, on the picture.
               from = std::max(from, r.mid - x);
               to = std::min(to, r.width - 1 + r.mid - x);
               from += (q - from % q) % q;
               if (from > to) continue;
               const uint32_t* sr = r.src[size_t(cy)];
               const uint32_t* dr = r.dst[size_t(cy)];
               const int n = alphaRow(r, st, yy, from, to, q, alphas);
               for (int i = 0; i < n; ++i) {
                 const uint32_t sp = stampPixel(r, tint, alphas[size_t(i)]);
                 if (gfx::alphaOf(sp) == 0) continue;
                 const int cx = x + from + i * q - r.mid;
                 const int e0 = stampDistance(sr[cx], dr[cx]);
                 gain += e0 - stampDistance(sr[cx], stampOver(sp, dr[cx]));
                 sum += e0;
                 ++count;
               }
             }
             totalGain += gain, totalSum += sum, totalCount += count;
           });
  int64_t gain = totalGain;
  const int64_t sum = totalSum, count = totalCount;
  if (count > 0 && sum / count < ps.errorLevel) gain -= 100000;
  return gain;
}

// The stamp's window in the scratch, as far as it lies on the picture with a pixel around it for the
// relief to read: rows and columns beyond are never laid.
struct Window {
  int rowLo, rowHi, colLo, colHi;
};
Window windowOnPicture(const Run& r, int x, int y, int lo, int hi) {
  return {std::max(lo, r.mid - y - 1), std::min(hi, r.mid - y + r.height), std::max(lo, r.mid - x - 1),
          std::min(hi, r.mid - x + r.width)};
}

// The window filled with the stamp, for the relief and the laying; each row's painted columns are
// noted for the laying.
void renderStamp(Run& r, const TurnedStamp& st, uint32_t tint, const Window& win) {
  if (win.colLo > win.colHi) return;
  const int64_t pixels = int64_t(win.rowHi - win.rowLo + 1) * (win.colHi - win.colLo + 1);
  overRows(r, win.rowLo, win.rowHi, pixels, kParallelStampPixels, [&](int y0, int y1, float* alphas) {
    for (int yy = y0; yy < y1; ++yy) {
      uint32_t* row = r.scr[size_t(yy)];
      std::fill(row + win.colLo, row + win.colHi + 1, 0u);
      int from, to;
      r.painted[size_t(yy)] = {1, 0};
      if (!stampSpan(r, st, yy, win.colLo, win.colHi, from, to)) continue;
      const int n = alphaRow(r, st, yy, from, to, 1, alphas);
      for (int i = 0; i < n; ++i) row[from + i] = stampPixel(r, tint, alphas[size_t(i)]);
      r.painted[size_t(yy)] = {from, to};
    }
  });
}

// The relief leaves alpha as it is, so the painted columns still hold every pixel with paint.
void lay(Run& r, int x, int y, const Window& win) {
  if (win.colLo > win.colHi) return;
  const int64_t pixels = int64_t(win.rowHi - win.rowLo + 1) * (win.colHi - win.colLo + 1);
  overRows(r, win.rowLo, win.rowHi, pixels, kParallelStampPixels, [&](int y0, int y1, float*) {
    for (int yy = y0; yy < y1; ++yy) {
      const int cy = y + yy - r.mid;
      if (cy < 0 || cy >= r.height) continue;
      const uint32_t* st = r.scr[size_t(yy)];
      uint32_t* dr = r.dst[size_t(cy)];
      const int from = std::max(r.painted[size_t(yy)].first, r.mid - x);
      const int to = std::min(r.painted[size_t(yy)].second, r.width - 1 + r.mid - x);
      for (int xx = from; xx <= to; ++xx) {
        const uint32_t sp = st[xx];
        const int cx = x + xx - r.mid;
        if (gfx::alphaOf(sp) != 0) dr[cx] = stampOver(sp, dr[cx]);
      }
    }
  });
}

// The best of a few stamps at (x, y), turned along `theta`; laid when its gain passes the threshold.
void placeStamp(Run& r, const Pass& ps, bool acceptAll, int x, int y, float theta) {
  if (r.stamps.empty()) return;  // a sheet without usable cells paints nothing
  const int v = int(rtl::roundHalfEven(0.7 * ps.stampSize)) + 2;
  const int lo = std::max(r.mid - v, 0), hi = std::min(r.mid + v, kScratchSide - 1);
  const uint32_t tint = r.src[size_t(y)][x];
  int64_t best = -2147483647;
  int bestK = -1;
  float bestAngle = 0;
  for (int t = 0; t < ps.tries; ++t) {
    const int k = r.rnd.below(int64_t(r.stamps.size()));
    const float angle = theta - r.stamps[size_t(k)].angle + float((r.rnd.below(40) - 20) * M_PI / 180);
    if (acceptAll && t > 0) continue;  // the first try wins anyway: no need to score the others
    const int64_t gain = acceptAll ? 100000
                                   : gainAt(r, ps, r.stamps[size_t(k)].turned(angle, ps.stampSize), tint, x, y, lo, hi);
    if (gain > best) best = gain, bestK = k, bestAngle = angle;
    if (r.s.earlyStop && gain > 2 * ps.threshold) break;
  }
  if (bestK < 0 || best <= ps.threshold) return;
  const Window win = windowOnPicture(r, x, y, lo, hi);
  renderStamp(r, r.stamps[size_t(bestK)].turned(bestAngle, ps.stampSize), tint, win);
  if (ps.size >= 15) {
    const int half = ps.stampSize / 2;
    applyImpastoRelief(r.scr.data(), r.mid, ps.stampSize, kReliefStrength, std::max(r.mid - half - 2, 1),
                       std::min(r.mid + half + 2, kScratchSide - 2));
  }
  lay(r, x, y, win);
}

// Along the edge where the map shows one, otherwise any direction.
float directionAt(Run& r, int x, int y) {
  const GradientCell& cell = r.grad.at(x, y, r.width, r.height);
  if (cell.magnitude > 15) return cell.angle + float(M_PI / 2);
  return float(r.rnd.below(360) * M_PI / 180);
}

// A final run's progress inside one pass: from `band.from` at its start towards `band.to`.
struct Band {
  int from = 0, to = 0;
  int at(double done) const { return from + int(double(to - from) * done); }
};

void gridPass(Run& r, const Pass& ps, bool acceptAll, Band band) {
  const int g = ps.gridStep;
  for (int y = r.rnd.below(g); y < r.height; y += g) {
    r.a.report.progress(band.at(double(y) / r.height));
    // A row of a large picture holds many stamps: a cancel is answered between them.
    for (int x = r.rnd.below(g); x < r.width; x += g) {
      r.a.report.checkpoint();
      placeStamp(r, ps, acceptAll, x, y, directionAt(r, x, y));
    }
  }
}

void stochasticPass(Run& r, const Pass& ps, bool acceptAll, Band band) {
  for (int64_t n = 0; n < ps.placements; ++n) {
    if (n % 64 == 0) r.a.report.progress(band.at(double(n) / double(ps.placements)));
    else r.a.report.checkpoint();
    int bx = 0, by = 0, worst = -1;
    for (int k = 0; k < r.s.samples; ++k) {
      const int x = r.rnd.below(r.width), y = r.rnd.below(r.height);
      const int e = stampDistance(r.src[size_t(y)][x], r.dst[size_t(y)][x]);
      if (e > worst) worst = e, bx = x, by = y;
    }
    if (worst >= ps.errorLevel) placeStamp(r, ps, acceptAll, bx, by, directionAt(r, bx, by));
  }
}

void paintPasses(Run& r) {
  const int lastPass = r.s.lastPass;
  int passStart = 1;  // the percentage the previous pass ended at
  for (int p = 0; p <= lastPass; ++p) {
    r.a.report.checkpoint();
    const Pass ps = passOf(r.s, p, r.doClear, r.width, r.height);
    const bool acceptAll = p == 0 && r.doClear;
    const int percent = int(rtl::roundHalfEven(double(p + 1) / double(lastPass + 1) * 100)) + 1;
    const Band band{std::min(passStart, 100), std::min(percent, 100)};
    if (ps.grid) gridPass(r, ps, acceptAll, band);
    else stochasticPass(r, ps, acceptAll, band);

    if (r.a.preview) r.a.report.showPartial(*r.a.dest, percent);
    else r.a.report.showPartial(paintingSoFar(*r.a.dest, r.alphaPicture), std::min(percent, 100));
    passStart = percent;
  }
}

void paintSplashes(const engine::EffectRun& a, int width, int height) {
  auto run = std::make_unique<Run>(a, width, height);
  Run& r = *run;
  r.a.report.checkpoint();
  const bool transparent = a.source->hasTransparency();
  r.doClear = startCanvas(r.a, transparent);
  // On a cleared canvas the stamps are tinted and scored with the photo's full colours, and the
  // photo's alpha is laid on the painting at the end; over a picture they carry the photo as it is.
  r.photo = r.doClear ? opaqueColors(a.source) : a.source;
  if (!r.photo) throw std::bad_alloc();
  if (r.doClear && transparent) r.alphaPicture = a.source.get();
  r.src.resize(size_t(height));
  r.dst.resize(size_t(height));
  for (int y = 0; y < height; ++y) r.src[size_t(y)] = r.photo->row(y), r.dst[size_t(y)] = a.dest->row(y);
  r.a.report.checkpoint();
  if (!a.preview) a.report.showPartial(paintingSoFar(*a.dest, r.alphaPicture), 1);
  if (!r.doClear) {
    r.s.maxSize = (2 * r.s.maxSize) / 3;
    r.s.minSize = std::min(r.s.minSize, r.s.maxSize);
  }
  r.a.report.checkpoint();
  r.grad = buildGradientMap(r.photo, GradientChannel::Luma, 0.0f);
  if (r.grad.cells.empty()) throw std::bad_alloc();  // every picture gets at least one cell
  r.scratch.assign(size_t(kScratchSide) * kScratchSide, 0u);
  r.scr.resize(size_t(kScratchSide));
  for (int y = 0; y < kScratchSide; ++y) r.scr[size_t(y)] = r.scratch.data() + size_t(y) * kScratchSide;
  r.painted.resize(size_t(kScratchSide));
  r.alphas.resize(size_t(kScratchSide));
  cutStamps(r);

  paintPasses(r);
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace

void applyWatercolorSplashes(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  // Too small to paint: the document stays as it is, rather than becoming the bare canvas.
  if (width < 10 || height < 10) throw engine::NothingToDo();
  paintSplashes(a, width, height);
}

}  // namespace effects
