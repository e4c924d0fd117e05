// Watercolor (central spoke): repaints the photo as translucent star-shaped splats, spokes grown from
// seeds where the canvas is furthest from the photo, large washes first and single-pixel detail last,
// then finishes the painting.
#include "effects/painting/watercolor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/painting/edge_strokes.h"
#include "effects/painting/picture_alpha.h"
#include "effects/painting/vibrance_pop.h"
#include "engine/image_ops.h"
#include "engine/similarity_smooth.h"
#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/path.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/tick.h"

namespace effects {
namespace {
enum class Slider { Iterations, BrushComplexity, BrushSize, Opacity, EdgeIntensity };
}  // namespace

const engine::EffectDescriptor kWatercolorEffect = {
    .number = 300,
    .name = "Watercolor",
    .scriptId = "Watercolor",
    .listText = "Watercolor",
    .group = engine::EffectGroup::Painting,
    // Beyond their sliders the counts and lengths would overflow.
    .sliders = engine::namedSliders<Slider>({{Slider::Iterations, engine::heldToSlider({"iterations", 30})},
                                             {Slider::BrushComplexity, engine::heldToSlider({"brush complexity", 40})},
                                             {Slider::BrushSize, engine::heldToSlider({"brush size", 40})},
                                             {Slider::Opacity, engine::heldToSlider({"opacity", 100})},
                                             {Slider::EdgeIntensity, {"edge intensity", 20}}}),
    .options = {.eraseBackground = true},
    .routine = applyWatercolor,
    .workingMemory = 6,
};

namespace {
constexpr int kAlphaFloor = 10;  // pixels below this alpha count as empty in a transparent picture
// Half-to-even rounding for the hot loops (the default floating-point rounding mode).
inline int64_t roundEven(double x) { return int64_t(std::rint(x)); }
// Splats and spokes this large are painted and grown on the workers; below it the hand-over costs more.
constexpr int64_t kParallelSplatArea = 262144;
constexpr int64_t kParallelSpokeSteps = 16384;
constexpr int64_t kFirstSpokeSteps = 64;  // the steps every spoke walks before the long ones are shared out
}  // namespace

namespace watercolor {

Settings::Settings(const engine::EffectRun& a, int w, int h, bool paintOver) {
  const int iterations = a.slider(Slider::Iterations);
  const int complexity = a.slider(Slider::BrushComplexity);
  const int brushSize = a.slider(Slider::BrushSize);
  if (a.preview)
    shapeCount = std::max<int64_t>(rtl::roundHalfEven(std::sqrt(double(w) * double(h)) * 0.2 * (iterations + 1)), 50);
  else shapeCount = rtl::roundHalfEven(500.0 * (iterations + 1));
  spokes = std::max(3, complexity / 2);
  angleStep = float(2 * M_PI) / float(spokes);
  t = std::clamp(float(complexity) / 100.0f, 0.0f, 1.0f);
  tolerance = int(rtl::roundHalfEven(140.0 - 80.0 * double(t)));
  if (paintOver) tolerance = std::max(15, tolerance / 2);
  sigma = 0.8f - 0.5f * t;
  sizeFactor = (w > 2048 && h > 2048) ? float(std::min(5.0, double(w) * double(h) / 4194304.0)) : 1.0f;
  shapeCount = rtl::roundHalfEven(double(shapeCount) * double(sizeFactor));
  size = (float(brushSize * brushSize) * 0.02f + float(brushSize) * 0.2f) * sizeFactor;
  opacity = float(a.slider(Slider::Opacity)) / 100.0f;
  edgeOpacity = a.slider(Slider::EdgeIntensity);
}

int64_t Settings::maxLen(int64_t i) const {
  return rtl::roundHalfEven((double(size) + 0.5) * 8.0 * double(shapeCount - i) / double(shapeCount)) + 1;
}

int64_t Settings::burst(int64_t i) const {
  return std::max<int64_t>(0, rtl::roundHalfEven(double((i - shapeCount / 2) * 8) / double(shapeCount)));
}

namespace {
// Inlined into the spoke walk, which measures a few billion steps of a large picture with it.
inline int redmean(uint32_t a, uint32_t b) {
  const int alphaA = gfx::alphaOf(a), alphaB = gfx::alphaOf(b);
  if (alphaA < kAlphaFloor || alphaB < kAlphaFloor) return (alphaA < kAlphaFloor && alphaB < kAlphaFloor) ? 0 : 255;
  const int redA = gfx::redOf(a), greenA = gfx::greenOf(a), blueA = gfx::blueOf(a);
  const int redB = gfx::redOf(b), greenB = gfx::greenOf(b), blueB = gfx::blueOf(b);
  const int dR = redA - redB, dG = greenA - greenB, dB = blueA - blueB, m = (redA + redB) / 2;
  const int squared = ((512 + m) * dR * dR) / 256 + 4 * dG * dG + ((767 - m) * dB * dB) / 256;
  const int64_t root = roundEven(std::sqrt(double(squared)));
  if (alphaA == alphaB) return int(root);
  const float weight = 1.0f + 0.5f * (float(std::abs(alphaA - alphaB)) / 255.0f);
  return int(roundEven(double(root) * double(weight)));
}
}  // namespace

int redmeanDistance(uint32_t a, uint32_t b) { return redmean(a, b); }

SpokeSmoother::SpokeSmoother(float sigma) {
  for (int b = -3; b <= 3; ++b) {
    const float q = float(b) / sigma;
    weights_[b + 3] = std::exp(-0.5f * q * q);
    sum_ += weights_[b + 3];
  }
}

void SpokeSmoother::apply(std::vector<int>& lengths) {
  const int count = int(lengths.size());
  if (count == 0) return;
  // The lengths with three wrapped round on each side, so the window needs no index arithmetic.
  original_.resize(size_t(count) + 6);
  for (int k = -3; k < count + 3; ++k) original_[size_t(k + 3)] = lengths[size_t((k % count + count) % count)];
  for (int n = 0; n < count; ++n) {
    const int* window = original_.data() + n;
    float acc = 0;
    for (int b = 0; b < 7; ++b) acc += weights_[b] * float(window[b]);
    lengths[size_t(n)] = int(roundEven(double(acc / sum_)));
  }
}

void smoothSpokeLengths(std::vector<int>& lengths, float sigma) { SpokeSmoother(sigma).apply(lengths); }

}  // namespace watercolor

namespace {

using watercolor::redmeanDistance;
using watercolor::Settings;

// What the steps share for one run.
struct Run {
  Run(const engine::EffectRun& args, const engine::EffectContext& context) : a(args), ctx(context) {}
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  // The photo as the splats read it: on a cleared canvas its full colours (its alpha is laid on the
  // painting at the end), when painting over a picture the photo as it is.
  gfx::ImageRef photo;
  // The picture whose alpha the painting gets at the end (the erase option's transparent canvas).
  const gfx::Image* alphaPicture = nullptr;
  int w = 0, h = 0;
  bool hasTransparency = false;
  uint32_t backgroundColor = 0xFFFFFFFFu;
  bool doClear = false;                 // painting goes straight onto Dest
  std::vector<uint32_t> workBuf;        // the canvas being painted over (paint-over mode)
  std::unique_ptr<gfx::Surface> mask;   // each splat alone (paint-over mode)
  std::vector<const uint32_t*> target;  // rows of the canvas the seed search compares with
  uint32_t lastReport = 0;
  mutable rtl::RunGenerator rng;  // this run's random numbers

  const uint32_t* src(int y) const { return photo->row(y); }
};

// A picture counts as transparent when, after any whole row, more than one pixel in a thousand is not opaque.
bool testTransparency(const Run& r) {
  const int64_t limit = (int64_t(r.w) * r.h) / 1000;
  int64_t count = 0;
  for (int y = 0; y < r.h; ++y) {
    const uint32_t* row = r.src(y);
    for (int x = 0; x < r.w; ++x) count += gfx::alphaOf(row[x]) < 255;
    if (count > limit) return true;
  }
  return false;
}

// Previews start on white; final runs on the erase option's cleared canvas, or paint over the canvas
// the run captured when it started (parts it does not cover stay transparent).
void prepareWatercolorCanvas(Run& r) {
  gfx::Canvas canvas(*r.a.dest);
  if (r.a.preview) {
    canvas.clear(0xFFFFFFFFu);
    r.doClear = true;
    return;
  }
  r.doClear = r.ctx.inputs.eraseBackground;
  if (r.doClear) {
    canvas.clear(r.backgroundColor);
    return;
  }
  r.workBuf.assign(size_t(r.w) * size_t(r.h), 0u);
  if (const gfx::ImageRef& under = r.ctx.inputs.canvas) {
    const int cw = std::min(r.w, under->width()), ch = std::min(r.h, under->height());
    if (cw > 0 && ch > 0)
      under->readPixels(r.workBuf.data(), size_t(r.w) * 4, gfx::PixelLayout::BGRA_Premul, 0, 0, cw, ch);
  }
}

void setUpMode(Run& r) {
  r.target.resize(size_t(r.h));
  if (r.doClear) {
    for (int y = 0; y < r.h; ++y) r.target[y] = r.a.dest->row(y);
  } else {
    for (int y = 0; y < r.h; ++y) r.target[y] = r.workBuf.data() + size_t(y) * size_t(r.w);
    r.mask = gfx::Surface::make(r.w, r.h);
  }
}

// Up to eight random pixels; the one where the canvas differs most from the photo wins, and the first
// untouched white canvas pixel over a photo pixel that is not pure white is taken at once.
void findSeed(const Run& r, int& sx, int& sy) {
  int best = -1;
  sx = 0;
  sy = 0;
  for (int k = 0; k < 8; ++k) {
    const int x = int(r.rng.random(uint32_t(r.w)));
    const int y = int(r.rng.random(uint32_t(r.h)));
    const uint32_t s = r.src(y)[x], c = r.target[y][x];
    const int d = redmeanDistance(s, c);
    if (d > best) {
      best = d;
      sx = x;
      sy = y;
    }
    if ((!r.hasTransparency || gfx::alphaOf(s) >= kAlphaFloor) && r.doClear && c == 0xFFFFFFFFu && s != 0xFFFFFFFFu) {
      sx = x;
      sy = y;
      return;
    }
  }
}

// Each spoke runs out from the centre while the photo stays near the seed colour; its budget shrinks
// with every step and faster across colour changes and empty pixels. Beyond the picture's edge the
// photo is read at the nearest edge pixel, so splats near the edge cover it as they cover the inside
// (stopping there left the last row and column half painted).
// A spoke's walk so far: the next step, the budget left, the last step it may take and its length.
struct SpokeWalk {
  int64_t next = 1, budget = 0, steps = 0;
  int length = 1;
  bool done = false;
};

// Walks the spoke on up to step `until`, or to its end.
void walkSpoke(const Run& r, const Settings& s, float cx, float cy, uint32_t seed, float cosT, float sinT, SpokeWalk& w,
               int64_t until) {
  int64_t budget = w.budget;
  const int64_t last = std::min(w.steps, until);
  int64_t rr = w.next;
  // Spokes often read the same pixel again (along the picture's edge, over flat colour): its
  // distance from the seed is worked out once.
  uint32_t known = 0;
  int knownDistance = -1;
  auto distance = [&](uint32_t q) {
    if (knownDistance < 0 || q != known) {
      known = q;
      knownDistance = watercolor::redmean(q, seed);
    }
    return knownDistance;
  };
  for (; rr <= last; ++rr) {
    const int64_t px = roundEven(double(cx + float(rr) * cosT));
    const int64_t py = roundEven(double(cy + float(rr) * sinT));
    const uint32_t q = r.src(int(std::clamp<int64_t>(py, 0, r.h - 1)))[std::clamp<int64_t>(px, 0, r.w - 1)];
    // Beyond the picture a coordinate stays beyond it (the walk only moves away), and one whose
    // direction is exactly zero stays put: with both so, the spoke reads this pixel from here on and
    // each step takes the same off the budget. Within the tolerance that is a fixed amount, and the
    // steps left are counted at once.
    if ((px < 0 || px >= r.w || cosT == 0) && (py < 0 || py >= r.h || sinT == 0) &&
        !(r.hasTransparency && gfx::alphaOf(q) < kAlphaFloor)) {
      const int d = distance(q);
      if (d <= s.tolerance) {
        const int64_t cost = std::max<int64_t>(1, roundEven(double(d) / 16.0)) + 1;
        const int64_t lasting = (budget - 1) / cost;  // steps after which the budget is still above 0
        if (rr + lasting <= last) {
          // The step after them ends the walk.
          if (lasting > 0) w.length = int(rr + lasting - 1);
          budget -= (lasting + 1) * cost;
          rr += lasting;
          break;
        }
        budget -= (last - rr + 1) * cost;
        w.length = int(last);
        rr = last + 1;
        break;
      }
    }
    if (r.hasTransparency && gfx::alphaOf(q) < kAlphaFloor) {
      budget /= 2;
      if (s.t > 0.6f) break;
    } else {
      const int d = distance(q);
      if (d > s.tolerance) {
        budget = s.t > 0.8f ? budget / 2 : budget * 3 / 4;
        budget -= roundEven(double(d) / 8.0);
      } else {
        budget -= std::max<int64_t>(1, roundEven(double(d) / 16.0));
      }
    }
    budget -= 1;
    if (budget <= 0) break;
    w.length = int(rr);
  }
  w.budget = budget;
  w.next = rr;
  w.done = rr <= last || rr > w.steps;
}

// The spokes' budgets are drawn first, in spoke order. Most spokes end within a few steps: all walk
// their first steps here, and the ones still going walk on, on the workers when their budgets (which
// bound the steps left) add up to enough.
void growSpokes(const Run& r, const Settings& s, float cx, float cy, uint32_t seed, int64_t maxLen,
                const std::vector<float>& cosT, const std::vector<float>& sinT, std::vector<SpokeWalk>& walks,
                std::vector<int>& lengths) {
  for (int n = 0; n < s.spokes; ++n) {
    const int64_t budget = maxLen + int64_t(r.rng.random(uint32_t(std::min<int64_t>(maxLen, UINT32_MAX)))) / 4;
    walks[n] = SpokeWalk{.budget = budget, .steps = budget};
  }
  int64_t left = 0;
  for (int n = 0; n < s.spokes; ++n) {
    walkSpoke(r, s, cx, cy, seed, cosT[n], sinT[n], walks[n], kFirstSpokeSteps);
    if (!walks[n].done) left += walks[n].budget;
  }
  auto walkOn = [&](int lo, int hi) {
    for (int n = lo; n < hi; ++n)
      if (!walks[n].done) walkSpoke(r, s, cx, cy, seed, cosT[n], sinT[n], walks[n], INT64_MAX);
  };
  if (left < kParallelSpokeSteps) walkOn(0, s.spokes);
  else rtl::parallelFor(0, s.spokes, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) { walkOn(lo, hi); });
  for (int n = 0; n < s.spokes; ++n) lengths[n] = walks[n].length;
}

gfx::Path splatPolygon(const Settings& s, float cx, float cy, const std::vector<int>& lengths,
                       const std::vector<float>& cosT, const std::vector<float>& sinT) {
  const int spokes = s.spokes;
  gfx::Path p;
  p.moveTo({cx + float(lengths[0]), cy});
  for (int n = 1; n <= spokes; ++n) {
    const float len = float(lengths[n % spokes]);
    p.lineTo({cx + len * cosT[n], cy + len * sinT[n]});
  }
  p.close();
  return p;
}

// Paint-over mode: the splat enters the work buffer only when it brings the canvas closer to the photo
// by the required factor (1.7 for round splats, down to 1.3 for very uneven ones).
void blendSplatIntoWorkBuffer(Run& r, const gfx::Path& polygon, const gfx::Paint& paint,
                              const std::vector<int>& lengths) {
  const gfx::Rect b = polygon.bounds();
  const int x0 = std::max(0, int(std::floor(b.l))), y0 = std::max(0, int(std::floor(b.t)));
  const int x1 = std::min(r.w - 1, int(std::ceil(b.r))), y1 = std::min(r.h - 1, int(std::ceil(b.b)));
  if (x0 > x1 || y0 > y1 || !r.mask) return;
  // Only the box is cleared and read: the polygon never reaches beyond it.
  for (int y = y0; y <= y1; ++y) std::memset(r.mask->row(y) + x0, 0, size_t(x1 - x0 + 1) * 4);
  {
    gfx::Canvas mc(*r.mask);
    mc.drawPath(polygon, paint);
  }
  r.mask->flush();

  const auto [mnIt, mxIt] = std::minmax_element(lengths.begin(), lengths.end());
  const float irregularity = *mxIt == 0 ? 0.0f : 1.0f - float(*mnIt) / float(*mxIt);
  const float gain = std::max(1.0f, 1.7f - 0.4f * irregularity);

  // How far the canvas is from the photo under the splat, before and after it: rows of the box are
  // independent and the sums are integers, so large boxes are scored in parallel row bands.
  auto score = [&](int lo, int hi, int64_t& b0, int64_t& a0) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* m = r.mask->row(y);
      const uint32_t* cur = r.workBuf.data() + size_t(y) * size_t(r.w);
      const uint32_t* sp = r.src(y);
      int32_t rb = 0, ra = 0;  // a row of 3 x 255 per pixel stays far below the int32 range
      for (int x = x0; x <= x1; ++x) {
        const uint32_t mp = m[x], c = cur[x], s = sp[x];
        const int32_t mA = int32_t(gfx::alphaOf(mp));
        const int32_t on = mA != 0;
        const int32_t inv = 255 - mA;
        int32_t db = 0, da = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          const int32_t cc = int32_t((c >> sh) & 0xFF), sc = int32_t((s >> sh) & 0xFF), mc = int32_t((mp >> sh) & 0xFF);
          const int32_t v = cc * inv;
          db += std::abs(cc - sc);
          da += std::abs(mc + ((v + 1 + (v >> 8)) >> 8) - sc);  // (v + 1 + v / 256) / 256 = v / 255 here
        }
        rb += db * on;
        ra += da * on;
      }
      b0 += rb;
      a0 += ra;
    }
  };
  const int64_t area = int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
  const int grain = std::max(1, 32768 / (x1 - x0 + 1));
  int64_t before = 0, after = 0;
  if (area < 65536) {
    score(y0, y1 + 1, before, after);
  } else {
    std::atomic<int64_t> sb{0}, sa{0};
    rtl::parallelFor(y0, y1 + 1, grain, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
      int64_t b0 = 0, a0 = 0;
      score(lo, hi, b0, a0);
      sb += b0;
      sa += a0;
    });
    before = sb;
    after = sa;
  }
  if (!(before > 0 && double(before) > double(after) * double(gain))) return;

  auto write = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* m = r.mask->row(y);
      uint32_t* cur = r.workBuf.data() + size_t(y) * size_t(r.w);
      for (int x = x0; x <= x1; ++x) {
        const uint32_t mp = m[x];
        const uint32_t mA = gfx::alphaOf(mp);
        if (mA == 0) continue;
        const uint32_t c = cur[x];
        const int alpha = std::min(255, int(mA + gfx::alphaOf(c) * (255 - mA) / 255));
        // Colour never above alpha: the canvas stays validly premultiplied.
        auto ch = [&](int sh) {
          return uint32_t(std::clamp(int(((mp >> sh) & 0xFF) + ((c >> sh) & 0xFF) * (255 - mA) / 255), 0, alpha));
        };
        cur[x] = gfx::argb(unsigned(alpha), ch(16), ch(8), ch(0));
      }
    }
  };
  if (area < 65536) write(y0, y1 + 1);
  else rtl::parallelFor(y0, y1 + 1, grain, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) { write(lo, hi); });
}

// A final run reports the share of splats laid at most every 200 ms (at the sliders' tops a whole percent
// of them takes a large photo over a second), with the picture so far when the reporter's pace allows:
// on a loaded machine a large photo's picture takes longer to make than the 200 ms.
void reportSplatProgress(Run& r, const Settings& s, int64_t i) {
  const double percent = double(i) / double(s.shapeCount) * 75.0;
  if (r.a.preview) {
    if (i % std::max<int64_t>(1, s.shapeCount / 20) != 0) return;
    r.a.report.showPartial(*r.a.dest, percent);
    return;
  }
  if (rtl::ticksSince(r.lastReport) <= 200) return;
  r.lastReport = rtl::tickCount();
  if (!r.a.report.partialDue()) {
    r.a.report.progress(percent);
    return;
  }
  // The picture is its own immutable copy, handed over by value.
  gfx::ImageRef snap = r.doClear ? paintingSoFar(r.a.report, *r.a.dest, r.alphaPicture)
                                 : gfx::Image::copyOf(r.workBuf.data(), r.w, r.h, size_t(r.w) * 4,
                                                      gfx::PixelLayout::BGRA_Premul);
  r.a.report.showPartial(snap, percent);
}

// A splat straight onto the canvas, where the next seed search reads it. A large one is rasterised in
// bands of rows on the workers, each band clipped to whole rows: every pixel gets the coverage and the
// blend it gets from the splat drawn whole.
void paintSplat(Run& r, gfx::Canvas& canvas, const gfx::Path& polygon, const gfx::Paint& paint) {
  const gfx::Rect b = polygon.bounds();
  const int x0 = std::max(0, int(std::floor(b.l)) - 1), y0 = std::max(0, int(std::floor(b.t)) - 1);
  const int x1 = std::min(r.w - 1, int(std::ceil(b.r)) + 1), y1 = std::min(r.h - 1, int(std::ceil(b.b)) + 1);
  if (x0 > x1 || y0 > y1) return;
  if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) < kParallelSplatArea) {
    canvas.drawPath(polygon, paint);
    return;
  }
  const int grain = std::max(8, int(kParallelSplatArea / 4 / (x1 - x0 + 1)));
  rtl::parallelFor(y0, y1 + 1, grain, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    gfx::Canvas band(*r.a.dest);
    band.clipRect(gfx::Rect{0, float(lo), float(r.w), float(hi)});
    band.drawPath(polygon, paint);
  });
}

// The splat iterations.
void paintSplats(Run& r, const Settings& s) {
  const int spokes = s.spokes;
  std::vector<float> cosT(size_t(spokes) + 1), sinT(size_t(spokes) + 1);
  for (int n = 0; n <= spokes; ++n) {
    const float angle = float(n) * s.angleStep;
    cosT[n] = std::cos(angle);
    sinT[n] = std::sin(angle);
  }
  std::vector<int> lengths(size_t(spokes), 1);
  std::vector<SpokeWalk> walks(static_cast<size_t>(spokes));
  watercolor::SpokeSmoother smoother(s.sigma);
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.stroke = false;
  // Each splat is painted before the next seed is looked for: on a cleared canvas onto the
  // destination, when painting over scored against the canvas under it first.
  gfx::Canvas canvas(*r.a.dest);

  for (int64_t i = 1; i <= s.shapeCount; ++i) {
    r.a.report.checkpoint();
    const int64_t k = s.burst(i);
    for (int64_t j = 0; j <= k; ++j) {
      r.a.report.checkpoint();
      const int64_t maxLen = s.maxLen(i);
      int x, y;
      findSeed(r, x, y);
      const uint32_t seed = r.src(y)[x];
      if (r.hasTransparency && gfx::alphaOf(seed) < kAlphaFloor) continue;
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;

      growSpokes(r, s, cx, cy, seed, maxLen, cosT, sinT, walks, lengths);
      if (spokes >= 5) smoother.apply(lengths);
      const gfx::Path polygon = splatPolygon(s, cx, cy, lengths, cosT, sinT);

      const uint32_t alpha = r.hasTransparency ? uint32_t(roundEven(double(gfx::alphaOf(seed)) * double(s.opacity)))
                                               : uint32_t(roundEven(double(s.opacity) * 255.0));
      paint.color = gfx::withAlpha(gfx::unpremultiply(seed), alpha);
      if (r.doClear) paintSplat(r, canvas, polygon, paint);
      else blendSplatIntoWorkBuffer(r, polygon, paint, lengths);

      reportSplatProgress(r, s, i);
    }
  }
}

// Smoothing, colour finishing, edge strokes and sharpening.
void finishPainting(Run& r, const Settings& s) {
  r.mask.reset();
  r.a.report.checkpoint();
  gfx::Surface& dest = *r.a.dest;
  if (!r.doClear) {
    for (int y = 0; y < r.h; ++y) std::memcpy(dest.row(y), r.workBuf.data() + size_t(y) * size_t(r.w), size_t(r.w) * 4);
    dest.flush();
    r.workBuf = {};
  }

  engine::similaritySmoothSurface(&dest, {.radius = 5, .passes = 3}, [&](float f) {
    r.a.report.step(dest, 75 + int(rtl::roundHalfEven(double(f) * 15.0)));
  });
  dest.flush();
  r.a.report.step(dest, 92);

  vibrancePop(dest.snapshot(), &dest, {.vibrance = 8, .saturation = 5, .contrast = 2, .skinProtect = 40, .mix = 70},
              &r.ctx);
  r.a.report.step(dest, 95);
  edgeStrokeOverlay(r.photo, &dest,
                    {.strokes = {.threshold = 5, .tone = 230, .strength = 10}, .opacity = s.edgeOpacity});
  r.a.report.step(dest, 98);

  engine::sharpenSurface(nullptr, &dest, r.doClear ? 40 : 10);
  // The erase option's transparent canvas: the painting shows as much as the photo does.
  if (r.alphaPicture) layPictureAlphaOn(dest, *r.alphaPicture);
}

}  // namespace

void applyWatercolor(const engine::EffectRun& a) {
  Run r(a, *a.ctx);
  a.report.checkpoint();
  r.w = a.source->width();
  r.h = a.source->height();

  r.photo = a.source;
  r.hasTransparency = testTransparency(r);
  r.backgroundColor = r.hasTransparency ? 0x00000000u : 0xFFFFFFFFu;
  prepareWatercolorCanvas(r);
  if (r.doClear) r.photo = opaqueColors(a.source);
  if (!r.photo) throw std::bad_alloc();
  if (r.doClear && r.hasTransparency && !a.preview) r.alphaPicture = a.source.get();
  setUpMode(r);

  const Settings s(a, r.w, r.h, !r.doClear);
  r.rng.randomize();
  r.lastReport = rtl::tickCount();

  paintSplats(r, s);
  finishPainting(r, s);
}

}  // namespace effects
