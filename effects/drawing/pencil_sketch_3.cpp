// Pencil Sketch 3: the photo drawn with short pencil strokes that start on dark pixels and wander along
// its colour edges over white paper, after a local-contrast boost; part of the colour may come back.
#include "effects/drawing/pencil_sketch_3.h"

#include "effects/usable_range.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "gfx/color.h"
#include "gfx/pixel_buffer.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {
namespace {

enum class Slider { Iterations, StrokeLength, Blending, Contrast, ColorIntensity };
}  // namespace

const engine::EffectDescriptor kPencilSketch3Effect = {
    .number = 102,
    .name = "Pencil Sketch 3",
    .scriptId = "PencilSketch3",
    .listText = "Pencil Sketch 3",
    .group = engine::EffectGroup::SketchAndDrawing,
    .sliders = engine::namedSliders<Slider>({{Slider::Iterations, {"iterations", 20}},
                                             {Slider::StrokeLength, {"stroke length", 80}},
                                             {Slider::Blending, {"blending", 30}},
                                             {Slider::Contrast, {"contrast", 25}},
                                             {Slider::ColorIntensity, {"color intensity", 0}}}),
    .routine = applyPencilSketch3,
    .workingMemory = 5,
};

namespace {

// The top of the stroke-length slider fades every walk out within 51 steps; beyond the range a walk may
// never fade, and ends after this many.
constexpr int kMaxWalk = int(usable::kCountHeadroom * 51);
constexpr double kPi = 3.14159265358979323846;
constexpr int kOffsets = 16;

inline int64_t scaled(int v) { return rtl::roundHalfEven(double(v) * 2.55); }

struct Settings {
  int64_t iterations;  // P1': number of strokes
  int64_t length;      // P2': how slowly a stroke fades
  int64_t blending;    // P3': edge threshold and direction tolerance
  int64_t contrast;    // P4': amount of the contrast boost
  int64_t color;       // P5': recolouring strength
  double fade;         // per-step factor of a stroke's strength
  int64_t divisor;     // of the darkening
  int64_t tolerance;   // of the direction search
  explicit Settings(const engine::EffectRun& a)
      : iterations(scaled(a.slider(Slider::Iterations))),
        length(scaled(a.slider(Slider::StrokeLength))),
        blending(scaled(a.slider(Slider::Blending))),
        contrast(scaled(a.slider(Slider::Contrast))),
        color(scaled(a.slider(Slider::ColorIntensity))) {
    fade = double(length) / 1500.0 + 0.7;
    divisor = (255 - length) / 8 + 8;
    // "stroke length" 125 to 128 from a script makes the divisor 0; its neighbours give 1 and -1.
    if (divisor == 0) divisor = 1;
    tolerance = blending / 3;
  }
};

using gfx::PixelTable;

inline int32_t random(rtl::LegacyRandom& rng, int64_t n) { return int32_t(rng.random(uint32_t(n))); }
inline int roundi(double v) { return int(std::nearbyint(v)); }  // as lrint, but inlined
inline int sumRGB(uint32_t p) { return gfx::redOf(p) + gfx::greenOf(p) + gfx::blueOf(p); }

struct Pencil {
  int width = 0, height = 0;
  PixelTable<uint32_t> work;    // the photo over white, straight colour
  PixelTable<uint32_t> canvas;  // the finished drawing, from `marks`
  // What the walks read and change, packed small so that a step's pixels mostly come from cache:
  // the work pixels' R + G + B, and per pixel the drawing's grey (low byte) with the work pixel's red.
  PixelTable<uint16_t> sums;
  PixelTable<uint16_t> marks;
  PixelTable<uint8_t> alpha;
  // All the start search reads of a pixel, side by side in one cache line: at 2i the mean
  // (R + G + B) div 3 of work pixel i, at 2i + 1 the start tone (bits 0..3), whether the direction is
  // drawn at random (kFlatStart) and whether the walk wobbles (kWobblyStart).
  PixelTable<uint8_t> startInfo;
  mutable rtl::RunGenerator rng;  // this run's random numbers, in the order the strokes draw them
  uint32_t* row(PixelTable<uint32_t>& v, int y) { return v.data() + size_t(y) * size_t(width); }
  uint32_t at(const PixelTable<uint32_t>& v, int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

// The photo's straight colour, white where it is (nearly) transparent; the canvas starts white. The
// drawing is made as on the same photo made opaque, and takes the photo's alpha at the end: its colour
// blended over white here would only lighten its half-transparent parts.
bool prepareWork(Pencil& p, const engine::EffectRun& a) {
  p.width = a.source->width();
  p.height = a.source->height();
  if (p.width <= 0 || p.height <= 0) return false;
  const size_t n = size_t(p.width) * size_t(p.height);
  if (!p.work.allocate(n) || !p.canvas.allocate(n) || !p.alpha.allocate(n) || !p.startInfo.allocate(2 * n) ||
      !p.sums.allocate(n) || !p.marks.allocate(n))
    throw std::bad_alloc();
  // Read in bands on the workers: on a large photo one thread would hold a cancel for a fifth of a
  // second while the system hands it the fresh memory.
  std::atomic<bool> unread{false};
  rtl::parallelFor(0, p.height, 64, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    if (!a.source->readPixels(p.row(p.work, y0), size_t(p.width) * 4, gfx::PixelLayout::BGRA_Unpremul, 0, y0, p.width,
                              y1 - y0)) {
      unread = true;
      return;
    }
    for (int y = y0; y < y1; ++y) {
      uint32_t* w = p.row(p.work, y);
      uint8_t* al = &p.alpha[size_t(y) * size_t(p.width)];
      for (int x = 0; x < p.width; ++x) {
        const uint32_t px = w[x], opacity = gfx::alphaOf(px);
        al[x] = uint8_t(opacity);
        w[x] = opacity >= 10 ? px : gfx::argb(opacity, 255, 255, 255);
      }
    }
  });
  return !unread;
}

// Sharpens the work pixels against the mean of their 9 x 9 neighbourhood and the picture's mean,
// every row and column of them: beyond the picture the window sees the nearest edge pixel. A last row
// and column left as they were would stand out from the sharpened rest, and the walks, which seek the
// darker pixels, would shun or crowd them into a line along the border.
void localContrastBoost(Pencil& p, int64_t amount, const engine::EffectRun& a) {
  a.report.checkpoint();
  const int width = p.width, height = p.height;
  int64_t sum[3] = {0, 0, 0};
  for (const uint32_t px : p.work) {
    sum[0] += gfx::blueOf(px);
    sum[1] += gfx::greenOf(px);
    sum[2] += gfx::redOf(px);
  }
  const int64_t n = int64_t(width) * height;
  const int globalMean[3] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};

  // Edge-repeating padding; the window reads this unchanged copy.
  constexpr int kPad = 4;
  const int paddedWidth = width + 2 * kPad, paddedHeight = height + 2 * kPad;
  gfx::PixelTable<uint32_t> padded;
  if (!padded.allocate(size_t(paddedWidth) * size_t(paddedHeight))) throw std::bad_alloc();
  rtl::parallelFor(0, paddedHeight, 64, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* s = p.row(p.work, std::clamp(y - kPad, 0, height - 1));
      uint32_t* d = &padded[size_t(y) * size_t(paddedWidth)];
      for (int x = 0; x < paddedWidth; ++x) d[x] = s[std::clamp(x - kPad, 0, width - 1)];
    }
  });
  a.report.checkpoint();

  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext& job, int y0, int y1) {
    std::vector<int32_t> col(size_t(paddedWidth) * 3);
    auto addRow = [&](int py, int sign) {
      const uint32_t* r = &padded[size_t(py) * size_t(paddedWidth)];
      for (int x = 0; x < paddedWidth; ++x) {
        col[size_t(x) * 3 + 0] += sign * int32_t(gfx::blueOf(r[x]));
        col[size_t(x) * 3 + 1] += sign * int32_t(gfx::greenOf(r[x]));
        col[size_t(x) * 3 + 2] += sign * int32_t(gfx::redOf(r[x]));
      }
    };
    for (int py = y0; py < y0 + 2 * kPad + 1; ++py) addRow(py, 1);
    for (int y = y0; y < y1; ++y) {
      if (job.stopRequested()) return;
      if (y > y0) {
        addRow(y - 1, -1);
        addRow(y + 2 * kPad, 1);
      }
      const uint32_t* centreRow = &padded[size_t(y + kPad) * size_t(paddedWidth) + kPad];
      uint32_t* out = p.row(p.work, y);
      int32_t win[3] = {0, 0, 0};
      for (int x = 0; x < 2 * kPad + 1; ++x)
        for (int c = 0; c < 3; ++c) win[c] += col[size_t(x) * 3 + c];
      for (int x = 0; x < width; ++x) {
        if (x > 0)
          for (int c = 0; c < 3; ++c) win[c] += col[size_t(x + 2 * kPad) * 3 + c] - col[size_t(x - 1) * 3 + c];
        const uint32_t centre = centreRow[x];
        uint32_t px = centre & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
          const int v = int((centre >> (8 * c)) & 0xFF);
          const int neighbours = (win[c] - v) / 80;
          const int m = (2 * neighbours + globalMean[c]) / 3;
          const int64_t nv = v + rtl::roundHalfEven(double(v - m) * double(amount) / 100.0);
          px |= uint32_t(std::clamp<int64_t>(nv, 0, 255)) << (8 * c);
        }
        out[x] = px;
      }
    }
  });
  a.report.checkpoint();
}

// Start clamp: inside the one-pixel border where the picture has one, else onto the picture.
inline int clampStart(int v, int size) { return std::clamp(std::min(std::max(v, 1), size - 2), 0, size - 1); }

// True when some reachable start pixel is dark enough ever to be accepted.
bool hasStartPixel(const Pencil& p) {
  const int xa = clampStart(0, p.width), xb = clampStart(p.width - 1, p.width);
  const int ya = clampStart(0, p.height), yb = clampStart(p.height - 1, p.height);
  for (int y = ya; y <= yb; ++y)
    for (int x = xa; x <= xb; ++x)
      if (sumRGB(p.at(p.work, x, y)) / 3 <= 253) return true;
  return false;
}

// Direction of a stroke from the colour edge at (x, y); flat places get one of four set directions.
// rng: null only measures the magnitude, without drawing the flat places' directions.
double strokeDirection(const Pencil& p, int x, int y, int edgeThreshold, int& magnitude, rtl::LegacyRandom* rng) {
  const int xl = std::max(x - 1, 0), xr = std::min(x + 1, p.width - 1);
  const int yu = std::max(y - 1, 0), yd = std::min(y + 1, p.height - 1);
  const uint32_t ul = p.at(p.work, xl, yu), u = p.at(p.work, x, yu), ur = p.at(p.work, xr, yu);
  const uint32_t l = p.at(p.work, xl, y), r = p.at(p.work, xr, y);
  const uint32_t dl = p.at(p.work, xl, yd), d = p.at(p.work, x, yd), dr = p.at(p.work, xr, yd);
  int gxMax = 0, gyMax = 0;
  for (int c = 0; c < 3; ++c) {
    const int sh = 16 - 8 * c;  // R, G, B
    auto v = [sh](uint32_t q) { return int((q >> sh) & 0xFF); };
    const int gy = 3 * v(ul) + 10 * v(u) + 3 * v(ur) - 3 * v(dl) - 10 * v(d) - 3 * v(dr);
    const int gx = 3 * v(ul) + 10 * v(l) + 3 * v(dl) - 3 * v(ur) - 10 * v(r) - 3 * v(dr);
    if (c == 0 || gy > gyMax) gyMax = gy;
    if (c == 0 || gx > gxMax) gxMax = gx;
  }
  magnitude = std::abs(gxMax) + std::abs(gyMax);
  if (magnitude > edgeThreshold) return std::atan2(double(gyMax), double(gxMax)) + 1.5707;
  if (!rng) return 0;
  if (random(*rng, 100) < 27) return random(*rng, 100) > 50 ? 0.6707 : 3.81229;
  return random(*rng, 100) > 50 ? -0.4 : 2.74159;
}

// Darkens the canvas where the photo is darker than the drawing, lightens it where it got too dark.
// The new pixel depends on nothing but the old one and the photo there, so the marks a pixel gets
// give the same result in any order: the walks may mark the canvas from many threads at once.
// The canvas is grey throughout, so its three channels against the work pixel's come to 3 grey - sum.
inline void markPixel(Pencil& p, int x, int y, int64_t divisor) {
  const size_t i = size_t(y) * size_t(p.width) + size_t(x);
  const int sum = p.sums[i];
  std::atomic_ref<uint16_t> pixel(p.marks[i]);
  uint16_t c = pixel.load(std::memory_order_relaxed);
  for (;;) {
    const int grey = c & 0xFF, red = c >> 8;
    int64_t z = int64_t(3 * grey - sum) / divisor;
    int next;
    if (z <= -5) {
      next = std::min(255, roundi(double(red) * 1.1));
    } else {
      z = std::max<int64_t>(z, 0);
      next = int(std::clamp<int64_t>(int64_t(grey) * (255 - z) / 256, 0, 255));
    }
    if (pixel.compare_exchange_weak(c, uint16_t((c & 0xFF00u) | uint32_t(next)), std::memory_order_relaxed)) return;
  }
}

// Where a stroke starts, and the generator's position when its direction is chosen: from there the
// stroke's walk draws its numbers without regard to any other stroke.
struct StrokeStart {
  int x0, y0;     // the drawn start
  uint32_t seed;  // the generator before the direction
};

// The generator steps one walk of each start tone takes (a tone t0 = 0 .. 12 fades in a set number
// of steps, each one or two draws), as one jump: seed * mul + add.
struct WalkJumps {
  uint32_t mul[13][2], add[13][2];
  explicit WalkJumps(const Settings& st) {
    for (int t0 = 0; t0 <= 12; ++t0) {
      int steps = 0;
      double t = t0;
      while (steps < kMaxWalk) {
        ++steps;
        t *= st.fade;
        if (t < 0.01) break;
      }
      for (int draws = 1; draws <= 2; ++draws) {
        uint32_t m = 1, a = 0;
        for (int64_t k = 0; k < int64_t(steps) * draws; ++k) {
          m *= 134775813u;
          a = a * 134775813u + 1u;
        }
        mul[t0][draws - 1] = m;
        add[t0][draws - 1] = a;
      }
    }
  }
};

constexpr uint8_t kFlatStart = 16, kWobblyStart = 32;

// What planStroke needs of every pixel, found in parallel before the strokes.
void learnStarts(Pencil& p, const Settings& st, const rtl::JobContext& job) {
  const int threshold = int(std::clamp<int64_t>(st.blending + 1, INT32_MIN, INT32_MAX));
  rtl::parallelFor(0, p.height, 32, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < p.width; ++x) {
        const size_t i = size_t(y) * size_t(p.width) + size_t(x);
        const int sum = sumRGB(p.work[i]);
        p.sums[i] = uint16_t(sum);
        p.marks[i] = uint16_t(gfx::redOf(p.work[i]) << 8 | 0xFFu);
        int g = 0;
        strokeDirection(p, x, y, threshold, g, nullptr);
        p.startInfo[2 * i] = uint8_t(sum / 3);
        p.startInfo[2 * i + 1] = uint8_t((768 - sum) / 64 | (g <= threshold ? kFlatStart : 0) |
                                         (int64_t(g) <= st.blending ? kWobblyStart : 0));
      }
  });
}

// Picks the next stroke's start and moves the run's generator past everything the stroke will draw,
// exactly as drawing it there and then would. Runs beside the walks, off the job's thread: a stop
// asked for ends the search with nullopt, for the job's thread to act on.
std::optional<StrokeStart> planStroke(Pencil& p, const WalkJumps& jumps, const rtl::JobContext& job,
                                      uint32_t& searches) {
  const int width = p.width, height = p.height;
  int x0, y0;
  uint8_t info;
  for (;;) {
    if ((++searches & 4095u) == 0 && job.stopRequested()) return std::nullopt;
    x0 = random(p.rng, width);
    y0 = random(p.rng, height);
    const size_t i = size_t(clampStart(y0, height)) * size_t(width) + size_t(clampStart(x0, width));
    const uint8_t* known = &p.startInfo[2 * i];
    info = known[1];
    if (random(p.rng, 255) > known[0]) break;
  }
  const StrokeStart start{x0, y0, p.rng.seed()};
  if (info & kFlatStart) p.rng.setSeed(rtl::nextRandSeed(rtl::nextRandSeed(p.rng.seed())));
  const int t0 = info & 15, wobble = (info & kWobblyStart) ? 1 : 0;
  p.rng.setSeed(jumps.mul[t0][wobble] * p.rng.seed() + jumps.add[t0][wobble]);
  return start;
}

// One stroke from its start: the direction, then a walk along the edge until its strength fades.
void walkStroke(Pencil& p, const Settings& st, const StrokeStart& from, const rtl::JobContext& job) {
  const int width = p.width, height = p.height;
  rtl::LegacyRandom rng(from.seed);
  const int x0 = from.x0, y0 = from.y0;
  int x = clampStart(x0, width), y = clampStart(y0, height);
  const int startSum = p.sums[size_t(y) * size_t(width) + size_t(x)];
  const int threshold = int(std::clamp<int64_t>(st.blending + 1, INT32_MIN, INT32_MAX));
  int g = 0;
  double m = strokeDirection(p, x, y, threshold, g, &rng);
  const bool wobble = int64_t(g) <= st.blending;

  // The sixteen search directions only depend on the stroke's direction, and on its sense of turning:
  // a reflected walk turns the other way. A wobbling walk goes its own way whatever the search
  // finds, so it neither needs them nor searches.
  double turn = 1;
  double cosO[kOffsets], sinO[kOffsets], cosM = 0, sinM = 0;
  auto setDirection = [&] {
    if (wobble) return;
    double o = -1.2;
    for (int j = 0; j < kOffsets; ++j) {
      cosO[j] = std::cos(m + turn * o);
      sinO[j] = std::sin(m + turn * o);
      o += 0.17142857142857143;
    }
    cosM = std::cos(m);
    sinM = std::sin(m);
  };
  setDirection();

  double t = double((768 - startSum) / 64);
  double fx = x0, fy = y0;
  // The clamp above keeps the start's gradient inside; the walk itself starts where it was drawn,
  // or the first marks of the walks starting on the border would crowd the line inside it.
  x = x0;
  y = y0;
  for (int k = 0; k < kMaxWalk;) {
    if (k % 100 == 0 && job.stopRequested()) return;
    markPixel(p, x, y, st.divisor);
    int chosen = -1;
    if (!(random(rng, 100) < 25) && !wobble) {
      int64_t best = 768;
      for (int j = 0; j < kOffsets; ++j) {
        // Beyond the border the search sees the nearest edge pixel.
        const int cx = std::clamp(roundi(fx + cosO[j]), 0, width - 1),
                  cy = std::clamp(roundi(fy + sinO[j]), 0, height - 1);
        const int s = p.sums[size_t(cy) * size_t(width) + size_t(cx)];
        if (s - best < st.tolerance) {
          best = s;
          chosen = j;
        }
      }
    }
    if (wobble) {
      const double l = turn * (rng.random() * 0.3 - 0.15);
      fx += std::cos(m + l);
      fy += std::sin(m + l);
    } else if (chosen >= 0) {
      fx += cosO[chosen];
      fy += sinO[chosen];
    } else {
      fx += cosM;
      fy += sinM;
    }
    // A walk that reaches the border goes on as its mirror image in it (pixel 0 spans -0.5 .. 0.5).
    // Held at the border, walks would slide along it and pile their marks into a dark line beside a
    // blank one, with too few marks further in; mirrored, the border gets the marks of the walks that
    // would have come in from outside, and its tone continues the picture's.
    const bool acrossX = fx < -0.5 || fx >= width - 0.5, acrossY = fy < -0.5 || fy >= height - 0.5;
    if (acrossX) {
      fx = fx < -0.5 ? -1.0 - fx : 2.0 * width - 1.0 - fx;
      m = kPi - m;
      turn = -turn;
    }
    if (acrossY) {
      fy = fy < -0.5 ? -1.0 - fy : 2.0 * height - 1.0 - fy;
      m = -m;
      turn = -turn;
    }
    if (acrossX || acrossY) setDirection();
    // A step is at most one pixel long, so one reflection brings it back; the clamp only guards.
    x = std::clamp(roundi(fx), 0, width - 1);
    y = std::clamp(roundi(fy), 0, height - 1);
    // The next pixel lies within a step of this one, and its search a step further: ask for those
    // rows now, so that they arrive while this step's search still runs.
    {
      const size_t w = size_t(width), here = size_t(y) * w + size_t(x);
      const size_t up = y > 0 ? w : 0, down = y + 1 < height ? w : 0;
      const size_t up2 = y > 1 ? 2 * w : up, down2 = y + 2 < height ? 2 * w : down;
      __builtin_prefetch(&p.marks[here - up], 1);
      __builtin_prefetch(&p.marks[here + down], 1);
      __builtin_prefetch(&p.sums[here - up2]);
      __builtin_prefetch(&p.sums[here + down2]);
    }
    ++k;
    t *= st.fade;
    if (t < 0.01) break;
  }
}

// Brings part of the photo's colour back into the darker strokes.
void recolor(Pencil& p, const Settings& st, const rtl::JobContext& job) {
  const double u = double(st.color) / 255.0;
  rtl::parallelFor(0, p.height, 32, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* c = p.row(p.canvas, y);
      const uint32_t* w = p.row(p.work, y);
      for (int x = 0; x < p.width; ++x) {
        const int s = gfx::blueOf(c[x]);
        int target[3] = {s, s, s};  // R, G, B
        if (s <= 200) {
          const int ch[3] = {gfx::redOf(w[x]), gfx::greenOf(w[x]), gfx::blueOf(w[x])};
          const int chroma = std::max({ch[0], ch[1], ch[2]}) - std::min({ch[0], ch[1], ch[2]});
          const int lum = gfx::lumaPercentTruncated(ch[0], ch[1], ch[2]);
          if (chroma >= 10 && lum >= 5) {
            double d = double(s) / double(lum);
            if (d < 0.7) d = d * 0.7 + 0.21;
            const double k = std::min(1.0, double(chroma) / 50.0);
            for (int i = 0; i < 3; ++i) {
              const double v = double(std::clamp<int64_t>(rtl::roundHalfEven(ch[i] * d), 0, 255));
              target[i] = int(rtl::roundHalfEven(s * (1 - k) + v * k));
            }
          }
        }
        uint32_t out = c[x] & 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
          // Colour strengths beyond 100 from scripts overshoot: keep the channels in range.
          const int64_t v = std::clamp<int64_t>(rtl::roundHalfEven(s * (1 - u) + target[i] * u), 0, 255);
          out |= uint32_t(v) << (16 - 8 * i);
        }
        c[x] = out;
      }
    }
  });
}

// The source's alpha returns; colours are stored premultiplied, never above their alpha.
void restoreAlpha(Pencil& p, const rtl::JobContext& job) {
  rtl::parallelFor(0, p.height, 64, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* c = p.row(p.canvas, y);
      const uint8_t* al = &p.alpha[size_t(y) * size_t(p.width)];
      for (int x = 0; x < p.width; ++x) {
        const uint32_t opacity = al[x], q = c[x];
        if (opacity == 255) {
          c[x] = q | 0xFF000000u;
          continue;
        }
        const uint32_t r = gfx::redOf(q) * opacity / 255, g = gfx::greenOf(q) * opacity / 255,
                       b = gfx::blueOf(q) * opacity / 255;
        c[x] = gfx::argb(opacity, r, g, b);
      }
    }
  });
}

void copyCanvasToDest(Pencil& p, gfx::Surface& dest) {
  const int w = std::min(p.width, dest.width()), h = std::min(p.height, dest.height());
  for (int y = 0; y < h; ++y) std::memcpy(dest.row(y), p.row(p.canvas, y), size_t(w) * 4);
}

// The drawing as it stands, opaque grey, into rows of `out` (rowPixels apart).
void drawingSoFar(const Pencil& p, uint32_t* out, size_t rowPixels, int w, int h, const rtl::JobContext& job) {
  rtl::parallelFor(0, h, 64, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint16_t* m = &p.marks[size_t(y) * size_t(p.width)];
      uint32_t* o = out + size_t(y) * rowPixels;
      for (int x = 0; x < w; ++x) o[x] = 0xFF000000u | uint32_t(m[x] & 0xFFu) * 0x010101u;
    }
  });
}

void showDrawingInDest(Pencil& p, gfx::Surface& dest, const rtl::JobContext& job) {
  drawingSoFar(p, dest.row(0), size_t(dest.width()), std::min(p.width, dest.width()), std::min(p.height, dest.height()),
               job);
}

// A preview shows the canvas as it stands in the preview box.
void showCanvas(Pencil& p, const engine::EffectRun& a, int percent) {
  auto px = gfx::PixelBuffer::allocate(p.width, p.height, false);
  if (!px) return;
  drawingSoFar(p, px->data(), px->stridePixels(), p.width, p.height, a.ctx->job);
  gfx::ImageRef picture = gfx::Image::adopt(std::move(*px));
  if (picture) a.report.showPartial(picture, percent);
}

}  // namespace

void applyPencilSketch3(const engine::EffectRun& a) {
  const rtl::JobContext& job = a.ctx->job;
  a.report.checkpoint();
  const Settings st(a);
  Pencil p;
  if (!prepareWork(p, a)) return;
  const int width = p.width, height = p.height;
  // The preparation takes a large photo most of a second: it has the first per cents.
  a.report.step(1);
  if (st.contrast > 0) localContrastBoost(p, st.contrast, a);
  a.report.step(2);

  auto strokesFor = [&](int64_t iterations) {
    return rtl::roundHalfEven(double(iterations * 100 + 1000) * std::min(35.0, width / 200.0) *
                              std::min(35.0, height / 200.0));
  };
  // The top of the iterations slider is 255 once scaled.
  const int64_t strokeCount = usable::count(strokesFor(st.iterations), strokesFor(255));
  const int64_t step = std::max<int64_t>(strokeCount / 20, 1);
  // The progress moves five times a step: a step of many long strokes takes seconds.
  const int64_t fine = std::max<int64_t>(step / 5, 1);
  // Pictures of a few pixels may get no strokes to count (a count of 0): their one stroke is the whole run.
  constexpr int kStrokesFrom = 3;
  auto percentAt = [strokeCount](int64_t i) {
    return strokeCount > 0
               ? kStrokesFrom + int(rtl::roundHalfEven(double(i) / double(strokeCount) * (100.0 - kStrokesFrom)))
               : 100;
  };
  learnStarts(p, st, job);
  const bool canStart = hasStartPixel(p);
  const WalkJumps jumps(st);
  int64_t reports = 0;
  uint32_t searches = 0;
  auto nextAfter = [&](int64_t i) {
    return i == strokeCount ? i + 1 : std::min({strokeCount, (i / step + 1) * step, (i / fine + 1) * fine});
  };
  // The starts of strokes [from, to), in the generator's order; false when a stop was asked for.
  auto plan = [&](int64_t from, int64_t to, std::vector<StrokeStart>& into) {
    into.clear();
    for (int64_t k = from; k < to; ++k) {
      const auto start = planStroke(p, jumps, job, searches);
      if (!start) return false;
      into.push_back(*start);
    }
    return true;
  };
  // Between two reports the strokes are walked in parallel, and meanwhile the starts of the next
  // ones picked: the walks never read what the picking reads or changes.
  std::vector<StrokeStart> starts, nextStarts;
  bool planned = !canStart || plan(0, nextAfter(0), starts);
  for (int64_t i = 0; i <= strokeCount;) {
    if (!planned) {
      a.report.checkpoint();
      return;  // stopped, yet not cancelled: nothing more to draw
    }
    a.report.checkpoint();
    if (i % fine == 0) a.report.step(percentAt(i));
    if (i % step == 0 || i == strokeCount) {
      if (!a.preview) {
        a.report.progress(percentAt(i));
        if (++reports % 4 == 0) {
          showDrawingInDest(p, *a.dest, job);
          a.report.showPartial(*a.dest, -1);
        }
      } else if (i % (5 * step) == 0) {
        showCanvas(p, a, percentAt(i));
      }
    }
    const int64_t next = nextAfter(i);
    // A blank picture offers no start pixel: the canvas stays white.
    if (canStart) {
      rtl::parallelFor(0, 2, 1, job, [&](const rtl::JobContext& parts, int lo, int hi) {
        for (int part = lo; part < hi; ++part) {
          if (part == 1) {
            planned = next > strokeCount || plan(next, nextAfter(next), nextStarts);
            continue;
          }
          rtl::parallelFor(0, int(starts.size()), 64, parts, [&](const rtl::JobContext& walks, int from, int to) {
            for (int k = from; k < to && !walks.stopRequested(); ++k) walkStroke(p, st, starts[size_t(k)], walks);
          });
        }
      });
      std::swap(starts, nextStarts);
    }
    i = next;
  }
  a.report.checkpoint();

  drawingSoFar(p, p.canvas.data(), size_t(width), width, height, job);
  if (st.color > 0) recolor(p, st, job);
  restoreAlpha(p, job);
  copyCanvasToDest(p, *a.dest);
}

}  // namespace effects
