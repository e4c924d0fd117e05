// Oil pastel: paints the photo with the pastel brush sheet, stamp by stamp, each stamp tinted with the
// photo's colour, turned at random and kept only when it makes the canvas resemble the photo more.
#include "effects/painting/oil_pastel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/painting/brush_stamps.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/stamp_compositing.h"
#include "effects/painting/start_canvas.h"
#include "engine/canvas_prep.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {
namespace {

std::atomic<int> clockOverride{-1};

enum class Slider { MinBrushSize, MaxBrushSize, Iterations, Quality, Opacity };
}  // namespace

const engine::EffectDescriptor kOilPastelEffect = {
    .number = 302,
    .name = "Oil Pastel",
    .scriptId = "OilPastel",
    .listText = "Oil pastel",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::MinBrushSize, {"min brush size", 10}},
                                             {Slider::MaxBrushSize, {"max brush size", 70}},
                                             {Slider::Iterations, {"iterations", 30}},
                                             {Slider::Quality, {"quality", 30}},
                                             {Slider::Opacity, {"opacity", 100}}}),
    .options = {.eraseBackground = true, .brushSheet = engine::BrushSheet::Pastel},
    .routine = applyOilPastel,
    .clampsSliders = true,  // values beyond the sliders' range would give empty or endless stamps
    .minSide = 100,
    .workingMemory = 5,
};

namespace {

struct Settings {
  int minSize;  // smallest stamp in pixels
  int maxSize;  // largest stamp in pixels
  int cycles;   // cycles per iteration
  int quality;  // at least 1
  int budget;   // candidate budget at full size
  int tries;    // stamps tried per spot
  float alpha;  // "opacity" of the stamps, at least 0.1
  static constexpr int kReliefStrength = 35;

  explicit Settings(const engine::EffectRun& a) {
    const int largest = a.slider(Slider::MaxBrushSize);
    int smallest = a.slider(Slider::MinBrushSize);
    if (smallest >= largest) smallest = std::max(largest - 5, 0);
    minSize = smallest * 4 + 3;
    maxSize = largest * 4 + 3;
    cycles = std::max(a.slider(Slider::Iterations), 1);
    quality = std::max(a.slider(Slider::Quality), 1);
    budget = quality * 25;
    tries = quality / 15 + 1;
    alpha = std::max(float(a.slider(Slider::Opacity)) / 100.0f, 0.1f);
  }
};

int millisecondOfDay() {
  const int forced = clockOverride.load();
  if (forced >= 0) return forced % 1000;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
}

// One try of a stamp at a spot: its numbers, drawn in order as the tries draw them, and its gain.
struct StampTry {
  int stamp = 0;
  float angle = 0;
  uint32_t seedAfter = 0;  // the generator once this try has drawn its numbers
  int64_t gain = 0;
};

// What one run works with: pictures, row tables, the scratch surface for rendering a stamp.
struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width = 0, height = 0;
  bool doClear = false;
  double previewRatio = 1;
  gfx::ImageRef photo;                       // the photo as the stamps read it
  const gfx::Image* alphaPicture = nullptr;  // whose alpha the painting gets at the end
  std::vector<const uint32_t*> src;          // its rows
  std::vector<uint32_t*> dst;                // destination rows
  // Per pixel, how far the canvas is from the photo (stampDistance) with the flags below: the spot
  // search samples it a few hundred times per stamp, and one small table stays in the cache where
  // the two pictures do not. Kept up to date as stamps are laid.
  std::vector<uint16_t> gap;
  static constexpr uint16_t kWhiteCanvas = 0x8000;  // the canvas pixel's colours are all above 230
  static constexpr uint16_t kClearPhoto = 0x4000;   // the photo pixel's alpha is below 10
  static constexpr uint16_t kDistance = 0x0FFF;
  std::unique_ptr<StampScratch> scratch;
  std::vector<uint32_t*> scr;                               // scratch rows
  std::vector<std::unique_ptr<StampScratch>> tryScratches;  // one per try scored side by side
  int side = 0, mid = 0;
  std::vector<gfx::ImageRef> precomputedBrushes;
  std::vector<StampTry> tries;  // the attempt's tries, kept to spare an allocation per attempt
  rtl::RunGenerator rnd;        // this run's random numbers

  Run(const engine::EffectRun& args) : a(args), ctx(*args.ctx), s(args) {}
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint16_t* gapRow(int y) { return gap.data() + size_t(y) * size_t(width); }
  const uint16_t* gapRow(int y) const { return gap.data() + size_t(y) * size_t(width); }
};

uint16_t gapOf(uint32_t photo, uint32_t canvas) {
  uint16_t g = uint16_t(stampDistance(photo, canvas));
  if (gfx::redOf(canvas) > 230 && gfx::greenOf(canvas) > 230 && gfx::blueOf(canvas) > 230) g |= Run::kWhiteCanvas;
  if (gfx::alphaOf(photo) < 10) g |= Run::kClearPhoto;
  return g;
}

// The gap table of the canvas as it starts, in bands of rows on the workers.
void measureGaps(Run& r) {
  r.gap.resize(size_t(r.width) * size_t(r.height));
  rtl::parallelFor(0, r.height, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* sr = r.src[size_t(y)];
      const uint32_t* dr = r.dst[size_t(y)];
      uint16_t* g = r.gapRow(y);
      for (int x = 0; x < r.width; ++x) g[x] = gapOf(sr[x], dr[x]);
    }
  });
}

// In a preview, the crop's share of the whole picture: small crops skip cycles at random.
double previewRatioOf(const Run& r) {
  if (!r.a.preview) return 1;
  const int64_t whole = int64_t(r.ctx.inputs.wholeWidth) * r.ctx.inputs.wholeHeight;
  return whole > 0 ? double(int64_t(r.width) * r.height) / double(whole) : 1;
}

// The scratch square every stamp is rendered into, centred on (mid, mid).
bool makeScratch(Run& r) {
  const int largest = std::min({r.s.maxSize, r.width / 2, r.height / 2});
  r.scratch = std::make_unique<StampScratch>(std::max(int(rtl::roundHalfEven(1.6 * largest)) + 20, 370));
  if (!r.scratch->ok()) return false;
  r.side = r.scratch->side();
  r.mid = r.scratch->centre();
  r.scr.resize(size_t(r.side));
  for (int y = 0; y < r.side; ++y) r.scr[size_t(y)] = r.scratch->row(y);
  return true;
}

// Renders stamp k turned by `angle`, tinted with `colour`, `size` pixels wide, into `into`; with
// `step` above 1 only the pixels a score at that step reads (rows and columns lo + multiples of step).
// Only the part over the picture (and the ring around it the relief reads) is rendered: nothing
// else is scored or laid.
void renderStamp(const Run& r, StampScratch& into, int k, float angle, uint32_t color, int size, int x, int y,
                 int lo = 0, int step = 1) {
  const gfx::IRect window{r.mid - x - 1, r.mid - y - 1, r.width + 2, r.height + 2};
  into.render(r.precomputedBrushes[size_t(k)], angle, color, r.s.alpha, size, r.ctx.job, true, step, lo, window);
}

// The columns of [lo, hi] on the score's grid (lo + multiples of step) where scratch row yy may hold paint.
bool paintedColumns(const StampScratch& scratch, int yy, int lo, int hi, int step, int& x0, int& x1) {
  const auto [first, end] = scratch.span(yy);
  x0 = std::max(lo, first);
  x0 = lo + (x0 - lo + step - 1) / step * step;
  x1 = std::min(hi, end - 1);
  return x0 <= x1;
}

// The spot among random samples where the canvas is furthest from the photo; false when none counts.
bool findWorstSpot(Run& r, int i, int size, int budget, int& bx, int& by) {
  const int g = std::max(size / 3, 1);
  int64_t best = -1;
  bool found = false;
  const int centres = std::clamp(budget / 10, 1, 15);
  for (int q = 0; q < centres; ++q) {
    const int cx = int(r.rnd.random(uint32_t(r.width - 20))) + 10;
    const int cy = int(r.rnd.random(uint32_t(r.height - 20))) + 10;
    for (int n = 0; n < 10; ++n) {
      const int x = cx + int(r.rnd.random(64)) - 32;
      const int y = cy + int(r.rnd.random(64)) - 32;
      if (x < 1 || x > r.width - 2 || y < 1 || y > r.height - 2) continue;
      const uint16_t here = r.gapRow(y)[x];
      if (here & Run::kClearPhoto) continue;
      int64_t e = here & Run::kDistance;
      if (r.doClear && i > 800 && (here & Run::kWhiteCanvas)) e *= 50;
      if (e > 20) {
        const int nx[4] = {x - g, x + g, x - g, x + g}, ny[4] = {y - g, y - g, y + g, y + g};
        for (int d = 0; d < 4; ++d)
          if (r.inside(nx[d], ny[d])) e += r.gapRow(ny[d])[nx[d]] & Run::kDistance;
      }
      if (e > best) {
        best = e;
        bx = x;
        by = y;
        found = true;
        if (e > 2000) return true;
      }
    }
  }
  return found;
}

// How much closer to the photo the stamp in `scratch`, centred on (x, y), brings the canvas. With
// `checks`, it looks for a cancel on the way.
int64_t scoreStamp(const Run& r, StampScratch& scratch, int x, int y, int size, int lo, int hi, int step, bool checks) {
  const int penalty = size < 15 ? 5 : size < 40 ? 15 : 35;
  int64_t gain = 0;
  for (int yy = lo; yy <= hi; yy += step) {
    if (checks && yy % 50 == 0) r.a.report.checkpoint();
    const int cy = y + yy - r.mid;
    if (cy < 0 || cy >= r.height) continue;
    const uint32_t* sr = r.src[size_t(cy)];
    const uint32_t* dr = r.dst[size_t(cy)];
    const uint16_t* gr = r.gapRow(cy);
    const uint32_t* st = scratch.row(yy);
    int x0 = 0, x1 = 0;
    if (!paintedColumns(scratch, yy, lo, hi, step, x0, x1)) continue;
    for (int xx = x0; xx <= x1; xx += step) {
      const uint32_t sp = st[xx];
      if (gfx::alphaOf(sp) == 0) continue;
      const int cx = x + xx - r.mid;
      if (cx < 0 || cx >= r.width) continue;
      const int e0 = gr[cx] & Run::kDistance;
      if (r.doClear || e0 > 0) gain += e0 - stampDistance(sr[cx], stampOver(sp, dr[cx]));
      else gain -= penalty;
    }
  }
  return gain * step * step;
}

// Lays the stamp in the scratch onto the canvas, centred on (x, y).
void layStamp(Run& r, int x, int y, int lo, int hi) {
  for (int yy = lo; yy <= hi; ++yy) {
    const int cy = y + yy - r.mid;
    if (cy < 0 || cy >= r.height) continue;
    const uint32_t* st = r.scr[size_t(yy)];
    const uint32_t* sr = r.src[size_t(cy)];
    uint32_t* dr = r.dst[size_t(cy)];
    uint16_t* gr = r.gapRow(cy);
    int x0 = 0, x1 = 0;
    if (!paintedColumns(*r.scratch, yy, lo, hi, 1, x0, x1)) continue;
    for (int xx = x0; xx <= x1; ++xx) {
      const uint32_t sp = st[xx];
      if (gfx::alphaOf(sp) == 0) continue;
      const int cx = x + xx - r.mid;
      if (cx < 0 || cx >= r.width) continue;
      dr[cx] = stampOver(sp, dr[cx]);
      gr[cx] = gapOf(sr[cx], dr[cx]);
    }
  }
}

// Scores every try at once, each in a scratch of its own.
void scoreSideBySide(Run& r, std::vector<StampTry>& tries, uint32_t tint, int x, int y, int size, int lo, int hi,
                     int step) {
  while (r.tryScratches.size() < tries.size()) {
    r.tryScratches.push_back(std::make_unique<StampScratch>(r.side));
    if (!r.tryScratches.back()->ok()) throw std::bad_alloc();
  }
  rtl::parallelTasks(int(tries.size()), r.ctx.job, [&](const rtl::JobContext&, int t) {
    StampScratch& scratch = *r.tryScratches[size_t(t)];
    StampTry& st = tries[size_t(t)];
    renderStamp(r, scratch, st.stamp, st.angle, tint, size, x, y, lo, step);
    st.gain = scoreStamp(r, scratch, x, y, size, lo, hi, step, false);
  });
  r.a.report.checkpoint();
}

// One attempt: the worst spot, the best of a few stamps there, laid when it helps enough.
void attempt(Run& r, int i, int size, int budget, int lo, int hi, int step) {
  r.a.report.checkpoint();
  if (r.precomputedBrushes.empty()) return;  // a sheet without usable cells paints nothing
  int x = 0, y = 0;
  if (!findWorstSpot(r, i, size, budget, x, y)) return;

  std::vector<StampTry>& tries = r.tries;
  tries.assign(size_t(size < 15 ? 1 : r.s.tries), StampTry{});
  rtl::LegacyRandom draws(r.rnd.seed());
  for (StampTry& t : tries) {
    t.stamp = int(draws.random(uint32_t(r.precomputedBrushes.size())));
    t.angle = float(double(draws.random(360)) * M_PI / 180);
    t.seedAfter = draws.seed();
  }
  const int64_t early = 20 * int64_t(size) * size;
  const uint32_t tint = r.src[size_t(y)][x];
  // Large stamps are scored on a coarse grid and drawn again whole when laid: four tries or more are
  // scored side by side. Fewer measured faster one after the other, where a good one ends the search,
  // and small stamps stay in the scratch for laying.
  const bool sideBySide = step > 1 && tries.size() > 3;
  if (sideBySide) scoreSideBySide(r, tries, tint, x, y, size, lo, hi, step);
  int64_t bestGain = -2147483647;
  int best = -1, last = -1;
  for (int t = 0; t < int(tries.size()); ++t) {
    StampTry& st = tries[size_t(t)];
    if (!sideBySide) {
      renderStamp(r, *r.scratch, st.stamp, st.angle, tint, size, x, y, lo, step);
      st.gain = scoreStamp(r, *r.scratch, x, y, size, lo, hi, step, true);
    }
    last = t;
    if (st.gain > bestGain) {
      bestGain = st.gain;
      best = t;
      if (st.gain > early) break;
    }
  }
  r.rnd.setSeed(tries[size_t(last)].seedAfter);
  if (best < 0) return;

  int64_t threshold = i > 500 ? rtl::roundHalfEven(2.5 * size * size)
                              : rtl::roundHalfEven(1.1 * size * size * (2 + 3.0 * i / 500));
  if (!r.doClear) threshold /= 2;
  if (bestGain <= threshold) return;
  // The scratch still holds the last try scored in it; render the best one again when it was another,
  // or when the tries were rendered only on the score's grid.
  const StampTry& b = tries[size_t(best)];
  const StampTry& l = tries[size_t(last)];
  if (step > 1 || b.stamp != l.stamp || b.angle != l.angle)
    renderStamp(r, *r.scratch, b.stamp, b.angle, tint, size, x, y);
  const gfx::IRect over{r.mid - x, r.mid - y, r.width, r.height};  // the scratch pixels over the picture
  if (size >= 30) applyImpastoRelief(r.scr.data(), r.mid, size, Settings::kReliefStrength, lo + 1, hi - 1, &over);
  layStamp(r, x, y, lo, hi);
}

// The brush size of iteration i: the largest for the first 50, then shrinking with jitter.
int brushSize(Run& r, int i) {
  const Settings& s = r.s;
  int size;
  if (i > 950) {
    size = s.maxSize;
  } else {
    const float u = float(i) / 950.0f;
    const float v = (u * u) * (u * u);
    size = int(rtl::roundHalfEven(double(float(s.maxSize - s.minSize + 1) * v))) + s.minSize;
    const int j = std::max(int(rtl::roundHalfEven(0.2 * size)), 1);
    size = size + int(r.rnd.random(uint32_t(j))) - int(rtl::roundHalfEven(0.1 * size));
  }
  if (size < s.minSize) size = s.minSize;
  else if (size > std::min(r.width / 2, r.height / 2)) size = std::min(r.width / 2, r.height / 2);
  return std::max(size, 1);
}

// Progress each time its percent changes (every 10 iterations: at large sizes and many cycles even
// those take a while); a final run shows the canvas so far every 100.
void reportProgress(Run& r, int i) {
  if (i % 10 != 0) return;
  r.a.report.step(*r.a.dest, (1000 - i) / 10);
  if (r.a.preview || (i + 10) % 100 != 0) return;
  r.a.dest->flush();
  // Each shown picture is its own snapshot, handed to the main thread by value.
  r.a.report.showPartial(paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture), -1);
}

void paintStamps(Run& r) {
  const Settings& s = r.s;
  for (int i = 1000; i >= 0; --i) {
    r.a.report.checkpoint();
    const int size = brushSize(r, i);
    const int h = int(rtl::roundHalfEven(0.75 * size)) + 4;
    const int lo = std::max(r.mid - h, 1), hi = std::min(r.mid + h, r.side - 2);

    int budget = 2 * s.budget;
    if (0.75 * s.maxSize > size) budget /= 2;
    if (0.5 * s.maxSize > size) budget /= 3;
    if (0.25 * s.maxSize > size) budget /= 2;
    budget = std::max(budget, 1);
    const int step = size <= 30 ? 1 : size <= 60 ? 2 : 4;
    const int repeats = size < 50 ? std::clamp(((2 * (14000 / (size * size))) / 3 - 1) / 5, 0, 50) : 0;
    int cycles = s.cycles;
    if (size > 30) cycles = std::max(cycles / 2, 1);
    if (size > 60) cycles = std::max(cycles / 3, 1);

    for (int c = 0; c <= cycles; ++c) {
      if (r.a.preview && r.previewRatio < 1 && r.rnd.random() > 2 * r.previewRatio) continue;
      for (int e = 0; e <= repeats; ++e) attempt(r, i, size, budget, lo, hi, step);
      r.a.report.checkpoint();
    }
    reportProgress(r, i);
  }
}

}  // namespace

void setOilPastelClockForTesting(int millisecond) { clockOverride.store(millisecond); }

void applyOilPastel(const engine::EffectRun& a) {
  Run r(a);
  a.report.checkpoint();
  r.rnd.setSeed(uint32_t(millisecondOfDay()));
  r.width = a.source->width();
  r.height = a.source->height();
  if (r.width < 100 || r.height < 100) throw engine::NothingToDo();  // a blank canvas is no result
  r.previewRatio = previewRatioOf(r);

  const bool transparent = a.source->hasTransparency();
  r.doClear = startCanvas(r.a, transparent);
  // On a cleared canvas the stamps are tinted and scored with the photo's full colours, and the
  // photo's alpha is laid on the painting at the end; over a picture they carry the photo as it is.
  r.photo = r.doClear ? opaqueColors(a.source) : a.source;
  if (!r.photo) throw std::bad_alloc();
  if (r.doClear && transparent) r.alphaPicture = a.source.get();
  r.src.resize(size_t(r.height));
  for (int y = 0; y < r.height; ++y) r.src[size_t(y)] = r.photo->row(y);
  if (!r.doClear) r.s.maxSize = (2 * r.s.maxSize) / 3;
  r.s.minSize = std::min(r.s.minSize, r.s.maxSize);

  r.dst.resize(size_t(r.height));
  for (int y = 0; y < r.height; ++y) r.dst[size_t(y)] = a.dest->row(y);
  if (!makeScratch(r)) return;
  measureGaps(r);
  // The sheet this run was started with, captured by the engine: a later choice of the user's
  // sheet cannot reach into a run that is going on.
  r.precomputedBrushes = cutBrushStamps(r.ctx.inputs.brushSheet);

  paintStamps(r);
  if (r.alphaPicture) layPictureAlphaOn(*a.dest, *r.alphaPicture);
}

}  // namespace effects
