// Watercolor 2: paints the photo as flat washes by region growing. Random seeds grow square regions of
// similar colour ring by ring; each region is filled with its jittered mean colour on watercolour paper
// grain.
#include "effects/painting/watercolor_2.h"

#include <tmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#include "engine/asset_repository.h"
#include "engine/canvas_prep.h"
#include "gfx/color.h"
#include "gfx/pixel.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/tick.h"

namespace effects {
namespace {

enum class Slider { Density, RegionThreshold, Brightness, EdgeIntensity, Saturation };
}  // namespace

const engine::EffectDescriptor kWatercolor2Effect = {
    .number = 301,
    .name = "Watercolor 2",
    .scriptId = "Watercolor2",
    .listText = "Watercolor 2",
    .group = engine::EffectGroup::Painting,
    .sliders = engine::namedSliders<Slider>({{Slider::Density, {"density", 90}},
                                             {Slider::RegionThreshold, {"region threshold", 20}},
                                             {Slider::Brightness, {"brightness", 60}},
                                             {Slider::EdgeIntensity, {"edge intensity", 20}},
                                             {Slider::Saturation, {"saturation", 55}}}),
    .options = {.eraseBackground = true},
    .routine = applyWatercolor2,
    .minSide = 4,
    .workingMemory = 9,
};

namespace {

// What the five sliders set. Script values beyond 0..100 are kept, but computed so that nothing
// overflows.
struct Settings {
  int64_t densityLimit;  // seeding stops once painted units exceed this (of 140 units)
  int64_t threshold;     // colour tolerance of ring growth
  int brightnessShift;   // Round(P3 * 2.55) - 127, added to every channel
  bool edgeLines;        // "edge intensity" above 0.01 * 50
  int edgeCap;           // strongest darkening of an edge line
  bool saturate;         // "saturation" differs from 50
  float saturation;      // factor on the distance from grey

  explicit Settings(const engine::EffectRun& a) {
    densityLimit = rtl::roundHalfEven(double(a.slider(Slider::Density)) * 14.0 / 10.0);
    threshold = a.slider(Slider::RegionThreshold);
    const int64_t nb = rtl::roundHalfEven(double(a.slider(Slider::Brightness)) * 255.0 /
                                          100.0);  // 50 gives 127.5, so 128
    brightnessShift = int(std::clamp<int64_t>(nb - 127, -255, 255));
    const float e = float(a.slider(Slider::EdgeIntensity)) / 50.0f;
    edgeLines = e > 0.01f;
    edgeCap = int(std::clamp<int64_t>(rtl::roundHalfEven(double(e) * 65.0), 0, 1 << 20));
    const int64_t s = 2 * int64_t(a.slider(Slider::Saturation)) - 100;
    saturate = s != 0;
    saturation = float(double(s) / 100.0 + 1.0);
  }
};

inline int red(uint32_t p) { return gfx::redOf(p); }
inline int green(uint32_t p) { return gfx::greenOf(p); }
inline int blue(uint32_t p) { return gfx::blueOf(p); }
inline int distance(uint32_t p, int r, int g, int b) {
  return std::abs(red(p) - r) + std::abs(green(p) - g) + std::abs(blue(p) - b);
}
// A wash of straight colour (each channel at most 254, as washes are) at `alpha`, premultiplied.
inline uint32_t washPixel(int r, int g, int b, uint32_t alpha) {
  auto ch = [alpha](int c) { return uint32_t(gfx::mulDiv255(unsigned(std::clamp(c, 0, 254)), alpha)); };
  return gfx::argb(alpha, ch(r), ch(g), ch(b));
}
// Applies `fn` to the straight colour of a canvas pixel and stores the result premultiplied again,
// so that a shift in levels means the same on a half-transparent pixel as on an opaque one.
template <class Fn>
inline uint32_t inStraightColor(uint32_t c, Fn fn) {
  const uint32_t a = gfx::alphaOf(c);
  if (a == 255) return fn(c);
  const uint32_t s = fn(gfx::unpremultiply(c) | 0xFF000000u);
  return gfx::argb(a, gfx::mulDiv255(unsigned(red(s)), a), gfx::mulDiv255(unsigned(green(s)), a),
                   gfx::mulDiv255(unsigned(blue(s)), a));
}

// Bits of the ring walk's cells above the colour.
constexpr uint32_t kVisible = 1u << 24, kPainted = 1u << 25;
// Rings nearer the seed than this are counted one by one: too little work to hand to the workers.
constexpr int kNearRings = 48;

// Everything one run works on. The maps are allocated once and reused for every seed.
struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  std::shared_ptr<const WatercolorGrid> grid;
  int w = 0, h = 0;
  bool hasTransparency = false;
  bool doClear = true;                 // erase mode: gaps filled from the photo, every pixel finished
  std::unique_ptr<gfx::Surface> work;  // the canvas
  // The maps are written in full by the workers before they are read: filling them first, one after
  // the other, cost more than the rest of the setup.
  std::unique_ptr<uint8_t[]> alpha;      // source alpha
  std::unique_ptr<uint32_t[]> straight;  // the source's own (unpremultiplied) colours
  std::unique_ptr<uint8_t[]> painted;    // covered by a region (or a hole of one)
  std::unique_ptr<uint8_t[]> mark;       // 1 member of the current seed's region, else 0
  std::unique_ptr<uint32_t[]> region;    // breadth-first queue, then the region itself
  int64_t paintedCount = 0;
  uint32_t lastPictureTick = 0;
  mutable rtl::RunGenerator rng;  // this run's random numbers
  // The smoothed photo in straight colours, with kVisible above the colour where alpha >= 128 and
  // kPainted once painted: what the ring walk looks at.
  std::unique_ptr<uint32_t[]> cell;
  std::unique_ptr<uint32_t[]> cellByColumn;  // the same, column after column, for the walks down the sides
  // Next unpainted pixel at or after a position, along each row (w + 1 entries per row, the last one
  // never painted) and along each column (h + 1 per column): painted pixels are skipped in one step.
  std::unique_ptr<uint32_t[]> nextInRow, nextInColumn;

  Run(const engine::EffectRun& args, std::shared_ptr<const WatercolorGrid> g)
      : a(args), ctx(*args.ctx), s(args), grid(std::move(g)) {}
  size_t at(int x, int y) const { return size_t(y) * size_t(w) + size_t(x); }
  uint32_t* canvasRow(int y) { return work->row(y); }

  static uint32_t find(uint32_t* next, uint32_t i) {
    while (next[i] != i) {
      next[i] = next[next[i]];
      i = next[i];
    }
    return i;
  }
  void setPainted(int x, int y) {
    painted[at(x, y)] = 1;
    cell[at(x, y)] |= kPainted;
    cellByColumn[size_t(x) * size_t(h) + size_t(y)] |= kPainted;
    const uint32_t i = uint32_t(y) * uint32_t(w + 1) + uint32_t(x);
    nextInRow[i] = i + 1;
    const uint32_t j = uint32_t(x) * uint32_t(h + 1) + uint32_t(y);
    nextInColumn[j] = j + 1;
  }
};

// Built once per texture picture and shared by the runs that follow; a missing texture is looked for
// again next run.
std::shared_ptr<const WatercolorGrid> sharedWatercolorGrid(engine::AssetRepository& assets) {
  const gfx::ImageRef texture = assets.neededImage("VCLwatercolortexture");
  const uint64_t id = texture ? texture->uniqueId() : 0;
  static std::mutex mutex;
  static uint64_t gridId = 0;
  static std::shared_ptr<const WatercolorGrid> grid;
  std::lock_guard lock(mutex);
  if (!grid || !grid->ready || gridId != id) {
    grid = std::make_shared<const WatercolorGrid>(loadWatercolorGrid(texture.get()));
    gridId = id;
  }
  return grid;
}

// Alpha map and straight colours, and whether any pixel is not fully opaque. The washes are made of
// the photo's own colours: taken premultiplied, a half-transparent photo would read half as bright,
// and the levels added for brightness and paper would count double on it.
void readAlpha(Run& r) {
  std::atomic<bool> translucent = false;
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext&, int y0, int y1) {
    bool seen = false;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = r.a.source->row(y);
      uint8_t* al = &r.alpha[r.at(0, y)];
      uint32_t* st = &r.straight[r.at(0, y)];
      for (int x = 0; x < r.w; ++x) {
        al[x] = gfx::alphaOf(src[x]);
        st[x] = gfx::unpremultiply(src[x]);
        seen |= al[x] != 255;
      }
    }
    if (seen) translucent.store(true, std::memory_order_relaxed);
  });
  r.hasTransparency = translucent.load();
}

// Light smoothing: each visible pixel becomes the mean of the visible, similar pixels around it. Makes
// the ring walk's cells.
void preSmooth(Run& r) {
  const int w = r.w, h = r.h;
  constexpr int kBand = 16;
  struct Scratch {
    std::vector<int16_t> red16, green16, blue16, vis, sumR, sumG, sumB, count;
  };
  auto band = [&](Scratch& b, int y0, int y1) {
    // The band's rows and two more either side, channel by channel, so that one neighbour offset at a
    // time is summed along a whole row; vis is -1 where visible, else 0.
    const int top = std::max(0, y0 - 2), bottom = std::min(h, y1 + 2);
    const size_t n = size_t(bottom - top) * size_t(w);
    auto& [red16, green16, blue16, vis, sumR, sumG, sumB, count] = b;
    for (auto* v : {&red16, &green16, &blue16, &vis}) v->resize(n);
    for (auto* v : {&sumR, &sumG, &sumB, &count}) v->resize(size_t(w));
    for (int y = top; y < bottom; ++y) {
      const uint32_t* src = &r.straight[r.at(0, y)];
      const uint8_t* al = &r.alpha[r.at(0, y)];
      const size_t o = size_t(y - top) * size_t(w);
      for (int x = 0; x < w; ++x) {
        red16[o + size_t(x)] = int16_t(red(src[x]));
        green16[o + size_t(x)] = int16_t(green(src[x]));
        blue16[o + size_t(x)] = int16_t(blue(src[x]));
        vis[o + size_t(x)] = int16_t(al[x] >= 128 ? -1 : 0);
      }
    }
    // At most 25 neighbours of at most 255 each: the sums fit.
    for (int y = y0; y < y1; ++y) {
      std::fill(sumR.begin(), sumR.end(), int16_t(0));
      std::fill(sumG.begin(), sumG.end(), int16_t(0));
      std::fill(sumB.begin(), sumB.end(), int16_t(0));
      std::fill(count.begin(), count.end(), int16_t(0));
      const size_t oc = size_t(y - top) * size_t(w);
      const int16_t *cr = &red16[oc], *cg = &green16[oc], *cb = &blue16[oc];
      for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy) {
        const size_t oq = size_t(yy - top) * size_t(w);
        const int16_t *qr = &red16[oq], *qg = &green16[oq], *qb = &blue16[oq], *qv = &vis[oq];
        for (int dx = -2; dx <= 2; ++dx) {
          const int x0 = std::max(0, -dx), xe = std::min(w, w - dx);
          const int16_t* __restrict pr = qr + x0 + dx;
          const int16_t* __restrict pg = qg + x0 + dx;
          const int16_t* __restrict pb = qb + x0 + dx;
          const int16_t* __restrict pv = qv + x0 + dx;
          const int16_t* __restrict mr = cr + x0;
          const int16_t* __restrict mg = cg + x0;
          const int16_t* __restrict mb = cb + x0;
          int16_t* __restrict tr = sumR.data() + x0;
          int16_t* __restrict tg = sumG.data() + x0;
          int16_t* __restrict tb = sumB.data() + x0;
          int16_t* __restrict tn = count.data() + x0;
          const int len = xe - x0;
          int x = 0;
          const __m128i near = _mm_set1_epi16(36);
          for (; x + 8 <= len; x += 8) {
            auto load = [x](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
            const __m128i vr = load(pr), vg = load(pg), vb = load(pb);
            const __m128i d = _mm_add_epi16(
                _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(vr, load(mr))), _mm_abs_epi16(_mm_sub_epi16(vg, load(mg)))),
                _mm_abs_epi16(_mm_sub_epi16(vb, load(mb))));
            const __m128i m = _mm_and_si128(_mm_cmpgt_epi16(near, d), load(pv));
            auto add = [x](int16_t* t, __m128i v) {
              auto* at = reinterpret_cast<__m128i*>(t + x);
              _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), v));
            };
            add(tr, _mm_and_si128(vr, m));
            add(tg, _mm_and_si128(vg, m));
            add(tb, _mm_and_si128(vb, m));
            add(tn, _mm_sub_epi16(_mm_setzero_si128(), m));
          }
          for (; x < len; ++x) {
            const int16_t d = int16_t(std::abs(pr[x] - mr[x]) + std::abs(pg[x] - mg[x]) + std::abs(pb[x] - mb[x]));
            const int16_t m = int16_t(pv[x] & (d <= 35 ? -1 : 0));
            tr[x] = int16_t(tr[x] + (pr[x] & m));
            tg[x] = int16_t(tg[x] + (pg[x] & m));
            tb[x] = int16_t(tb[x] + (pb[x] & m));
            tn[x] = int16_t(tn[x] - m);
          }
        }
      }
      const uint32_t* src = &r.straight[r.at(0, y)];
      const uint8_t* al = &r.alpha[r.at(0, y)];
      uint32_t* out = &r.cell[r.at(0, y)];
      for (int x = 0; x < w; ++x) {
        if (al[x] < 128) {
          out[x] = src[x] & 0xFFFFFFu;
          continue;
        }
        const int k = count[size_t(x)];
        out[x] = gfx::argb(0, unsigned(sumR[size_t(x)] / k), unsigned(sumG[size_t(x)] / k),
                           unsigned(sumB[size_t(x)] / k)) |
                 kVisible;
      }
    }
  };
  rtl::parallelFor(0, h, kBand, r.ctx.job, [&](const rtl::JobContext&, int y0, int y1) {
    Scratch b;
    for (int y = y0; y < y1; y += kBand) band(b, y, std::min(y1, y + kBand));
  });
}

// The canvas: a preview starts from white (transparent for a picture with transparency); a final run
// from what the erase option captured at its start says.
bool prepareWorkCanvas(Run& r) {
  r.work = gfx::Surface::make(r.w, r.h);
  if (!r.work) return false;
  if (r.a.preview) {
    const uint32_t fill = r.hasTransparency ? 0u : 0xFFFFFFFFu;
    for (int y = 0; y < r.h; ++y) std::fill_n(r.work->row(y), r.w, fill);
    r.doClear = true;
    return true;
  }
  r.doClear = r.ctx.inputs.eraseBackground;
  engine::EffectRun onWork = r.a;
  onWork.dest = r.work.get();
  engine::prepareCanvas(onWork, r.hasTransparency);
  return true;
}

// A final run shows its canvas as the current result now and then; the picture is a snapshot of its
// own, so the canvas can go on changing meanwhile.
void showCanvasSoFar(Run& r) {
  if (rtl::ticksSince(r.lastPictureTick) <= 250) return;
  r.lastPictureTick = rtl::tickCount();
  r.a.report.showPartial(*r.work, -1);
}

// The preparation of a large photo takes a second or more: it has the first per cents, the seeding
// the rest up to 85.
constexpr int kSeedingFrom = 4;

void reportSeeding(Run& r) {
  const int64_t area = std::max<int64_t>(1, int64_t(r.w) * r.h);
  const int p = kSeedingFrom + int(std::min<int64_t>(r.paintedCount * (85 - kSeedingFrom) / area, 84 - kSeedingFrom));
  r.a.report.step(*r.work, p);
  if (!r.a.preview) showCanvasSoFar(r);
}

// A random unpainted, visible, not near-white pixel; false after 501 misses.
bool findSeed(Run& r, int& sx, int& sy) {
  for (int i = 0; i < 501; ++i) {
    const int x = int(r.rng.random(uint32_t(r.w)));
    const int y = int(r.rng.random(uint32_t(r.h)));
    const size_t k = r.at(x, y);
    if (r.alpha[k] < 128 || r.painted[k]) continue;
    const uint32_t c = r.cell[k];
    if (red(c) >= 250 && green(c) >= 250 && blue(c) >= 250) continue;
    sx = x, sy = y;
    return true;
  }
  return false;
}

// What a seed's rings accept: on ring `rr` (the square at that distance from the seed), an unpainted
// visible pixel closer in colour to the seed than the ring's tolerance.
struct RingTest {
  int sr, sg, sb;
  int64_t threshold, growth;
  RingTest(const Run& r, uint32_t seed, int64_t n)
      : sr(red(seed)),
        sg(green(seed)),
        sb(blue(seed)),
        threshold(r.s.threshold),
        growth(((r.s.threshold + 1) * n) / (r.a.preview ? 32 : 512)) {}
  int tolerance(int rr) const {
    const int64_t t64 = std::max<int64_t>(threshold - rr, threshold / 8) + 1 + growth;
    return int(std::clamp<int64_t>(t64, -1, 1 << 20));
  }
  // For an unpainted cell.
  bool similar(uint32_t c, int tol) const { return (c & kVisible) && distance(c, sr, sg, sb) < tol; }
};

// The longest run of similar pixels from `from` to `to` along one row or column (`cells` starts at its
// first pixel, which is entry `base` of the skip list `next`); painted pixels are jumped over and neither
// end nor extend a run. Only whether the run is longer than `enough` matters beyond it, so the walk ends
// there; `at` is then where.
int longestRun(const uint32_t* cells, uint32_t* next, uint32_t base, int from, int to, const RingTest& test,
               int tolerance, int enough, int& at) {
  int run = 0, longest = 0;
  for (int i = from; i <= to;) {
    const uint32_t c = cells[i];
    if (c & kPainted) {
      i = int(Run::find(next, base + uint32_t(i)) - base);
      continue;
    }
    if (!test.similar(c, tolerance)) {
      run = 0;
    } else if ((longest = std::max(longest, ++run)) > enough) {
      at = i;
      break;
    }
    ++i;
  }
  return longest;
}

// Where the last ring looked at went on growing: which side (0 top, 1 bottom, 2 left, 3 right; -1 none
// yet) and where along it. The next ring most often goes on next to it. Only a guess: rings looked at the
// same time may set it in any order.
struct RingHint {
  std::atomic<int> side = -1, at = 0;
};

// Whether ring `rr` holds few enough similar pixels, summed over its sides' longest runs, to end the
// growth. A ring touches only its own two rows and two columns, of the maps and of the skip lists alike,
// so rings may be looked at the same time.
bool ringStops(Run& r, int sx, int sy, int rr, const RingTest& test, RingHint& hint) {
  const int limit = rr < 20 ? 3 : 10;
  const int w = r.w, h = r.h;
  const int tolerance = test.tolerance(rr);
  const int x0 = std::max(0, sx - rr), x1 = std::min(w - 1, sx + rr);
  const int y0 = std::max(0, sy - rr), y1 = std::min(h - 1, sy + rr);
  const int lines[4] = {sy - rr, sy + rr, sx - rr, sx + rr};
  auto inPicture = [&](int side) { return lines[side] >= 0 && lines[side] < (side < 2 ? h : w); };
  // The longest run on part [from, to] of a side.
  auto run = [&](int side, int from, int to, int enough, int& at) {
    const int line = lines[side];
    if (side < 2)
      return longestRun(&r.cell[r.at(0, line)], r.nextInRow.get(), uint32_t(line) * uint32_t(w + 1), from, to, test,
                        tolerance, enough, at);
    return longestRun(&r.cellByColumn[size_t(line) * size_t(h)], r.nextInColumn.get(), uint32_t(line) * uint32_t(h + 1),
                      from, to, test, tolerance, enough, at);
  };
  // A run long enough on a part of a side is one on the whole ring: the ring goes on, whatever the rest
  // holds. So the stretch next to where the last ring went on is looked at first.
  constexpr int kProbe = 32;
  int at = 0;
  const int hinted = hint.side.load(std::memory_order_relaxed);
  if (hinted >= 0 && inPicture(hinted)) {
    const int lo = hinted < 2 ? x0 : y0, hi = hinted < 2 ? x1 : y1;
    const int from = std::clamp(hint.at.load(std::memory_order_relaxed) - kProbe, lo, hi);
    if (run(hinted, from, std::min(hi, from + 2 * kProbe), limit, at) > limit) {
      hint.at.store(at, std::memory_order_relaxed);
      return false;
    }
  }
  // Then every side, the hinted one first: the sum is the same in any order.
  int total = 0;
  for (int k = 0; k < 4; ++k) {
    const int side = (std::max(hinted, 0) + k) % 4;
    if (!inPicture(side)) continue;
    total += run(side, side < 2 ? x0 : y0, side < 2 ? x1 : y1, limit - total, at);
    if (total > limit) {
      hint.side.store(side, std::memory_order_relaxed);
      hint.at.store(at, std::memory_order_relaxed);
      return false;
    }
  }
  return true;
}

// Grows square rings around the seed while enough similar pixels lie on them; returns the ring
// reached. What the rings accepted is not recorded: the region is collected from the same test
// afterwards. Far rings are counted a batch at a time on the workers; the first one that stops the growth
// is the same as when counted one by one, as painting waits until the growth ended.
int growRings(Run& r, int sx, int sy, const RingTest& test) {
  const int maxR = std::max({sx, r.w - 1 - sx, sy, r.h - 1 - sy});
  RingHint hint;
  int rr = 1;
  for (; rr <= maxR && rr < kNearRings; ++rr)
    if (ringStops(r, sx, sy, rr, test, hint)) return rr;
  const int workers = rtl::workerCount();
  while (rr <= maxR) {
    // A batch wastes at most the rings beyond the stopping one: a fraction of those already counted.
    const int batch = std::min(maxR - rr + 1, std::max(2 * workers, rr / 4));
    // The first ring of the batch that stops the growth. Rings beyond one found are not needed, and a
    // stopping ring is walked in full, so they are left out; every ring before the first is looked at.
    std::atomic<int> first = batch;
    rtl::parallelFor(0, batch, 1, r.ctx.job, [&](const rtl::JobContext&, int i0, int i1) {
      for (int i = i0; i < i1 && i < first.load(std::memory_order_relaxed); ++i) {
        if (!ringStops(r, sx, sy, rr + i, test, hint)) continue;
        int seen = first.load(std::memory_order_relaxed);
        while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
        }
        break;
      }
    });
    if (first.load() < batch) return rr + first.load();
    rr += batch;
    r.a.report.checkpoint();
  }
  return maxR;
}

// The pixels connected to the seed among those the rings up to `ring` accepted, in breadth-first order.
size_t collectRegion(Run& r, int sx, int sy, int ring, const RingTest& test) {
  const int w = r.w, h = r.h;
  size_t head = 0, tail = 0;
  const size_t s = r.at(sx, sy);
  r.mark[s] = 1;
  r.region[tail++] = uint32_t(s);
  while (head < tail) {
    const uint32_t k = r.region[head++];
    const int x = int(k % uint32_t(w)), y = int(k / uint32_t(w));
    auto step = [&](size_t q, int qx, int qy) {
      if (r.mark[q]) return;
      const uint32_t c = r.cell[q];
      const int rr = std::max(std::abs(qx - sx), std::abs(qy - sy));
      if (rr > ring || (c & kPainted) || !test.similar(c, test.tolerance(rr))) return;
      r.mark[q] = 1;
      r.region[tail++] = uint32_t(q);
    };
    if (y > 0) step(k - size_t(w), x, y - 1);
    if (y < h - 1) step(k + size_t(w), x, y + 1);
    if (x > 0) step(k - 1, x - 1, y);
    if (x < w - 1) step(k + 1, x + 1, y);
  }
  return tail;
}

// Fills the region, and the small holes inside it, with its jittered mean colour on paper grain.
void paintRegion(Run& r, int sx, int sy, size_t count) {
  int64_t sumR = 0, sumG = 0, sumB = 0;
  int minX = r.w, maxX = -1, minY = r.h, maxY = -1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t k = r.region[i];
    const uint32_t c = r.cell[k];
    sumR += red(c), sumG += green(c), sumB += blue(c);
    const int x = int(k % uint32_t(r.w)), y = int(k / uint32_t(r.w));
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const int jitter = int(r.rng.random(24)) - 8;
  const int mr = std::clamp(int(sumR / int64_t(count)) + jitter, 0, 254);
  const int mg = std::clamp(int(sumG / int64_t(count)) + jitter, 0, 254);
  const int mb = std::clamp(int(sumB / int64_t(count)) + jitter, 0, 254);
  const WatercolorGrid& grid = *r.grid;
  // Every pixel is painted on its own, so large regions are painted on the workers.
  auto paint = [&](int px, int py) {
    const size_t k = r.at(px, py);
    const int t = grid.term(sx + mr + px, sy + mr + py);
    r.canvasRow(py)[px] = washPixel(mr + t, mg + t, mb + t, r.alpha[k]);
    r.setPainted(px, py);
  };
  constexpr int kChunk = 1 << 14;
  const int chunks = int((count + kChunk - 1) / kChunk);
  auto paintMembers = [&](int c0, int c1) {
    for (size_t i = size_t(c0) * kChunk, e = std::min(count, size_t(c1) * kChunk); i < e; ++i) {
      const uint32_t k = r.region[i];
      paint(int(k % uint32_t(r.w)), int(k / uint32_t(r.w)));
    }
  };
  if (chunks > 1)
    rtl::parallelFor(0, chunks, 1, r.ctx.job, [&](const rtl::JobContext&, int c0, int c1) { paintMembers(c0, c1); });
  else paintMembers(0, chunks);
  r.paintedCount += int64_t(count);
  // Holes: unpainted pixels with more than 7 members among their 5 x 5 neighbours.
  std::atomic<int64_t> holes = 0;
  auto fillHoles = [&](int y0, int y1) {
    int64_t filled = 0;
    for (int py = y0; py < y1; ++py)
      for (int px = minX + 2; px <= maxX - 2; ++px) {
        const size_t k = r.at(px, py);
        if (r.painted[k] || r.alpha[k] < 128) continue;
        int members = 0;
        for (int dy = -2; dy <= 2; ++dy) {
          const uint8_t* m = &r.mark[r.at(px - 2, py + dy)];
          for (int dx = 0; dx < 5; ++dx) members += m[dx];
        }
        if (members > 7) paint(px, py), ++filled;
      }
    holes.fetch_add(filled, std::memory_order_relaxed);
  };
  if (maxY - minY < 4) return;
  if (int64_t(maxX - minX) * (maxY - minY) >= kChunk)
    rtl::parallelFor(minY + 2, maxY - 1, 8, r.ctx.job,
                     [&](const rtl::JobContext&, int y0, int y1) { fillHoles(y0, y1); });
  else fillHoles(minY + 2, maxY - 1);
  r.paintedCount += holes.load();
}

void seedRegions(Run& r) {
  const int64_t unit = std::max<int64_t>(1, int64_t(r.w) * r.h / 140);
  const int64_t seeds = (int64_t(r.w) + r.h) * 100;
  for (int64_t n = 0; n <= seeds; ++n) {
    // The first seeds of a dense run paint most of a large photo, a region of thousands of pixels each.
    if (n % 16 == 0) {
      r.a.report.checkpoint();
      reportSeeding(r);
      r.a.report.checkpoint();
    }
    int sx = 0, sy = 0;
    if (!findSeed(r, sx, sy)) return;
    if (r.paintedCount / unit > r.s.densityLimit) return;
    const RingTest test(r, r.cell[r.at(sx, sy)], n);
    const int ring = growRings(r, sx, sy, test);
    if (ring < 8) continue;
    const size_t count = collectRegion(r, sx, sy, ring, test);
    if (count >= 4) paintRegion(r, sx, sy, count);
    for (size_t i = 0; i < count; ++i) r.mark[r.region[i]] = 0;
  }
}

// Applies fn to every pixel the finishing steps touch: all visible ones in erase mode, else the painted.
// Like every finishing step it leaves its remaining rows once the run is over (each takes a large photo
// a good part of a second); the check that follows ends the run.
template <class Fn>
void forFinishedPixels(Run& r, Fn fn) {
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext& job, int y0, int y1) {
    for (int y = y0; y < y1 && !job.stopRequested(); ++y) {
      uint32_t* c = r.canvasRow(y);
      const uint8_t* pt = &r.painted[r.at(0, y)];
      for (int x = 0; x < r.w; ++x) {
        if (gfx::alphaOf(c[x]) < 10 || !(pt[x] || r.doClear)) continue;
        c[x] = fn(c[x]);
      }
    }
  });
}

// Erase mode: what no region covered comes from the photo, on the same paper.
void fillGaps(Run& r) {
  const WatercolorGrid& grid = *r.grid;
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext& job, int y0, int y1) {
    for (int y = y0; y < y1 && !job.stopRequested(); ++y) {
      uint32_t* c = r.canvasRow(y);
      for (int x = 0; x < r.w; ++x) {
        const size_t k = r.at(x, y);
        if (r.painted[k] || r.alpha[k] < 128) continue;
        const uint32_t q = r.cell[k];
        const int t = grid.term(x, y);
        c[x] = washPixel(red(q) + t, green(q) + t, blue(q) + t, r.alpha[k]);
      }
    }
  });
}

void adjustBrightness(Run& r) {
  const int d = r.s.brightnessShift;
  forFinishedPixels(r, [d](uint32_t c) {
    return inStraightColor(c, [d](uint32_t s) {
      return gfx::argb(gfx::alphaOf(s), unsigned(std::clamp(red(s) + d, 0, 255)),
                       unsigned(std::clamp(green(s) + d, 0, 255)), unsigned(std::clamp(blue(s) + d, 0, 255)));
    });
  });
}

// Dark lines along the photo's edges, stronger in its dark parts; lone edge pixels stay untouched.
// Beyond the picture the photo counts as going on as its edge pixels do, so the outermost rows and
// columns get their lines as the inner ones do (left out, they made a light frame round the painting).
void drawEdgeLines(Run& r) {
  const int w = r.w, h = r.h, cap = r.s.edgeCap;
  // Written in full below, hidden pixels with 0.
  const auto edge = std::make_unique_for_overwrite<int[]>(size_t(w) * size_t(h));
  // Rows above and below, columns left and right, at the nearest edge pixel.
  auto up = [](int y) { return std::max(y - 1, 0); };
  auto down = [h](int y) { return std::min(y + 1, h - 1); };
  auto left = [](int x) { return std::max(x - 1, 0); };
  auto right = [w](int x) { return std::min(x + 1, w - 1); };
  // The pixel and its four direct neighbours are visible.
  auto visible = [&](const uint8_t* au, const uint8_t* am, const uint8_t* ad, int x) {
    return am[x] >= 128 && am[left(x)] >= 128 && am[right(x)] >= 128 && au[x] >= 128 && ad[x] >= 128;
  };
  rtl::parallelFor(0, h, 16, r.ctx.job, [&](const rtl::JobContext& job, int y0, int y1) {
    for (int y = y0; y < y1 && !job.stopRequested(); ++y) {
      const uint32_t* pu = &r.cell[r.at(0, up(y))];
      const uint32_t* pm = &r.cell[r.at(0, y)];
      const uint32_t* pd = &r.cell[r.at(0, down(y))];
      const uint8_t* au = &r.alpha[r.at(0, up(y))];
      const uint8_t* am = &r.alpha[r.at(0, y)];
      const uint8_t* ad = &r.alpha[r.at(0, down(y))];
      for (int x = 0; x < w; ++x) {
        if (!visible(au, am, ad, x)) {
          edge[r.at(x, y)] = 0;
          continue;
        }
        const int xl = left(x), xr = right(x);
        int s = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
          auto ch = [shift](uint32_t p) { return int((p >> shift) & 0xFF); };
          const int gx = ch(pu[xr]) + 2 * ch(pm[xr]) + ch(pd[xr]) - ch(pu[xl]) - 2 * ch(pm[xl]) - ch(pd[xl]);
          const int gy = ch(pd[xl]) + 2 * ch(pd[x]) + ch(pd[xr]) - ch(pu[xl]) - 2 * ch(pu[x]) - ch(pu[xr]);
          s += std::abs(gx) + std::abs(gy);
        }
        s /= 6;
        const int lum = (red(pm[x]) + green(pm[x]) + blue(pm[x])) / 3;
        edge[r.at(x, y)] = std::min(cap, s * (356 - lum) / 256);
      }
    }
  });
  rtl::parallelFor(0, h, 16, r.ctx.job, [&](const rtl::JobContext& job, int y0, int y1) {
    for (int y = y0; y < y1 && !job.stopRequested(); ++y) {
      uint32_t* c = r.canvasRow(y);
      const uint8_t* au = &r.alpha[r.at(0, up(y))];
      const uint8_t* am = &r.alpha[r.at(0, y)];
      const uint8_t* ad = &r.alpha[r.at(0, down(y))];
      const uint8_t* pt = &r.painted[r.at(0, y)];
      const int* eu = &edge[r.at(0, up(y))];
      const int* em = &edge[r.at(0, y)];
      const int* ed = &edge[r.at(0, down(y))];
      for (int x = 0; x < w; ++x) {
        if (!visible(au, am, ad, x)) continue;
        const int v = em[x];
        if (v < 8 || !(pt[x] || r.doClear)) continue;
        const int xl = left(x), xr = right(x);
        const int strong = (eu[xl] >= 8) + (eu[x] >= 8) + (eu[xr] >= 8) + (em[xl] >= 8) + (em[xr] >= 8) +
                           (ed[xl] >= 8) + (ed[x] >= 8) + (ed[xr] >= 8);
        if (strong < 3) continue;
        c[x] = inStraightColor(c[x], [v](uint32_t q) {
          return gfx::argb(gfx::alphaOf(q), unsigned(std::max(red(q) - v, 0)), unsigned(std::max(green(q) - v, 0)),
                           unsigned(std::max(blue(q) - v, 0)));
        });
      }
    }
  });
}

void adjustSaturation(Run& r) {
  const float f = r.s.saturation;
  forFinishedPixels(r, [f](uint32_t c) {
    const int hi = gfx::alphaOf(c);
    const float luma = gfx::lumaRec601Float(float(red(c)), float(green(c)), float(blue(c)));
    auto channel = [&](int v) {
      const float out = luma + (float(v) - luma) * f;
      return uint32_t(std::clamp<int64_t>(rtl::roundHalfEven(double(out)), 0, hi));
    };
    return gfx::argb(gfx::alphaOf(c), channel(red(c)), channel(green(c)), channel(blue(c)));
  });
}

// The finished canvas becomes the result.
void deliver(Run& r) {
  gfx::Surface& dest = *r.a.dest;
  const int w = std::min(r.w, dest.width()), h = std::min(r.h, dest.height());
  for (int y = 0; y < dest.height(); ++y) {
    uint32_t* out = dest.row(y);
    std::fill_n(out, dest.width(), 0u);
    if (y < h) std::memcpy(out, r.canvasRow(y), size_t(w) * 4);
  }
}

}  // namespace

WatercolorGrid loadWatercolorGrid(const gfx::Image* texture) {
  WatercolorGrid g;
  if (!texture || texture->width() <= 0 || texture->height() <= 0) return g;
  const int maxX = std::min(texture->width() - 1, WatercolorGrid::kWidth - 1);
  const int maxY = std::min(texture->height() - 1, WatercolorGrid::kHeight - 1);
  g.cells.assign(size_t(WatercolorGrid::kWidth) * WatercolorGrid::kHeight, 128);
  int64_t sum = 0;
  for (int y = 0; y <= maxY; ++y) {
    const uint32_t* row = texture->row(y);
    for (int x = 0; x <= maxX; ++x) {
      const uint8_t v = gfx::redOf(row[x]);
      g.cells[size_t(x) * WatercolorGrid::kHeight + size_t(y)] = v;
      sum += v;
    }
  }
  g.mean = (maxX <= 0 || maxY <= 0) ? 128 : int(sum / (int64_t(maxX + 1) * (maxY + 1)));
  g.ready = true;
  return g;
}

void applyWatercolor2(const engine::EffectRun& a) {
  a.report.checkpoint();
  Run r(a, sharedWatercolorGrid(*a.ctx->assets));
  r.w = a.source->width(), r.h = a.source->height();
  if (r.w < 4 || r.h < 4 || (int64_t(r.w) + 1) * (int64_t(r.h) + 1) >= (int64_t(1) << 32)) throw engine::NothingToDo();
  const size_t area = size_t(r.w) * size_t(r.h);

  r.alpha = std::make_unique_for_overwrite<uint8_t[]>(area);
  r.straight = std::make_unique_for_overwrite<uint32_t[]>(area);
  readAlpha(r);
  r.a.report.step(1);
  r.cell = std::make_unique_for_overwrite<uint32_t[]>(area);
  preSmooth(r);
  r.a.report.step(2);
  if (!prepareWorkCanvas(r)) throw std::bad_alloc();
  r.cellByColumn = std::move(r.straight);  // the straight colours are done with
  r.painted = std::make_unique_for_overwrite<uint8_t[]>(area);
  r.mark = std::make_unique_for_overwrite<uint8_t[]>(area);
  // These tables fill a few hundred megabytes of fresh memory on a large photo, a good part of a second
  // even on the workers: once the run is over their remaining ranges are skipped, and the step after
  // each leaves.
  rtl::parallelFor(0, r.w, 64, r.ctx.job, [&](const rtl::JobContext&, int x0, int x1) {
    if (r.a.report.cancelled()) return;
    for (int y = 0; y < r.h; ++y)
      for (int x = x0; x < x1; ++x) r.cellByColumn[size_t(x) * size_t(r.h) + size_t(y)] = r.cell[r.at(x, y)];
  });
  r.a.report.step(3);
  r.nextInRow = std::make_unique_for_overwrite<uint32_t[]>(size_t(r.w + 1) * size_t(r.h));
  r.nextInColumn = std::make_unique_for_overwrite<uint32_t[]>(size_t(r.h + 1) * size_t(r.w));
  rtl::parallelFor(0, r.h, 16, r.ctx.job, [&](const rtl::JobContext&, int y0, int y1) {
    if (r.a.report.cancelled()) return;
    std::memset(&r.painted[r.at(0, y0)], 0, r.at(0, y1) - r.at(0, y0));
    std::memset(&r.mark[r.at(0, y0)], 0, r.at(0, y1) - r.at(0, y0));
    const uint32_t b0 = uint32_t(y0) * uint32_t(r.w + 1), b1 = uint32_t(y1) * uint32_t(r.w + 1);
    std::iota(&r.nextInRow[b0], &r.nextInRow[b1], b0);
  });
  r.a.report.checkpoint();
  rtl::parallelFor(0, r.w, 16, r.ctx.job, [&](const rtl::JobContext&, int x0, int x1) {
    if (r.a.report.cancelled()) return;
    const uint32_t b0 = uint32_t(x0) * uint32_t(r.h + 1), b1 = uint32_t(x1) * uint32_t(r.h + 1);
    std::iota(&r.nextInColumn[b0], &r.nextInColumn[b1], b0);
  });
  r.a.report.checkpoint();
  // Each pixel enters the queue at most once per seed; no need to clear it.
  r.region = std::make_unique_for_overwrite<uint32_t[]>(area);

  seedRegions(r);

  r.a.report.step(*r.work, 85);
  if (r.doClear) fillGaps(r);
  r.a.report.checkpoint();
  if (r.s.brightnessShift != 0) adjustBrightness(r);
  r.a.report.step(*r.work, 90);
  if (r.s.edgeLines) drawEdgeLines(r);
  r.a.report.checkpoint();
  if (r.s.saturate) adjustSaturation(r);
  r.a.report.checkpoint();

  deliver(r);
}

}  // namespace effects
