// Pencil Sketch 2: the photo as short grey pencil strokes on white paper that follow its edges, each the
// best of many random tries at matching its brightness; the drawing may then take on the photo's colour.
#include "effects/drawing/pencil_sketch_2.h"

#include "effects/drawing/pencil_stroke_gain.h"
#include "effects/usable_range.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/tick.h"

namespace effects {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kFlatAngleA = 2.6415927f;  // flat areas and the border
constexpr float kFlatAngleB = 2.7415926f;
using pencil_strokes::kMaxStrokePoints;
using pencil_strokes::linePoints;
using pencil_strokes::strokeWeight;

enum class Slider { MinStrokeSize, MaxStrokeSize, NumberOfStrokes, ColorIntensity, Quality };
}  // namespace

const engine::EffectDescriptor kPencilSketch2Effect = {
    .number = 101,
    .name = "Pencil Sketch 2",
    .scriptId = "PencilSketch2",
    .listText = "Pencil Sketch 2",
    .group = engine::EffectGroup::SketchAndDrawing,
    .sliders = engine::namedSliders<Slider>(
        {{Slider::MinStrokeSize, {.caption = "min stroke size", .defaultValue = 10, .hardMin = 0}},
         // the longest stroke is the value + 5 pixels: none at -5
         {Slider::MaxStrokeSize, {.caption = "max stroke size", .defaultValue = 40, .hardMin = -5, .hardMax = 100}},
         {Slider::NumberOfStrokes, {"number of strokes", 30}},
         {Slider::ColorIntensity, engine::heldToSlider({"color intensity", 0})},
         {Slider::Quality, {"quality", 30}}}),
    .routine = applyPencilSketch2,
    .workingMemory = 5,
};

namespace {

struct Settings {
  int64_t quality;  // q: sets the number of tries per stroke
  int64_t maxLen;   // longest stroke
  int64_t minLen;   // shortest stroke
  int64_t rounds;   // the run has this many rounds and one more
  int tintAlpha;    // opacity of the colour pass, 0 = none
  bool tint;
  Settings(const engine::EffectRun& a, int width, int height) {
    // Scripts' values beyond the sliders' tops are held to what the tops give. More tries and rounds
    // would only lengthen the run, and by far: once the drawing has met its targets, every try draws
    // hundreds of positions before one that is still off. Longer strokes are mostly cut by the border
    // and rarely improve the drawing, so the tries run to their limit.
    quality = usable::count(rtl::roundHalfEven(double(a.slider(Slider::Quality)) * 2.5), 250, 1);
    maxLen = int64_t(a.slider(Slider::MaxStrokeSize)) + 5;
    minLen = std::min<int64_t>(a.slider(Slider::MinStrokeSize), maxLen);
    rounds = usable::count(int64_t(a.slider(Slider::NumberOfStrokes)) * 20 + 100, 2100, 1);
    // Denser strokes on larger pictures; the product is taken in floating point, never in 32 bits.
    if (!a.preview) rounds = rtl::roundHalfEven(double(rounds) * double(width) * double(height) / 40000.0) + 1;
    tintAlpha = int(rtl::roundHalfEven(double(a.slider(Slider::ColorIntensity)) / 100.0 * 255.0));
    tint = a.slider(Slider::ColorIntensity) > 0;
  }
};

// The shared generator; its argument is taken as an unsigned 32-bit number, its result as a signed one.
inline int32_t random(rtl::LegacyRandom& rng, int64_t n) { return int32_t(rng.random(uint32_t(n))); }

inline uint32_t opaqueGrey(int v) { return 0xFF000000u | uint32_t(v) * 0x010101u; }

using gfx::PixelTable;

// All the strokes read and change of one pixel, in one record: the pixels a try picks and a stroke
// covers lie far apart in memory, and each then costs one cache miss, not one per table. Pixels
// where the source's alpha is below 10 are never drawn on; they always hold white on a white target,
// so only a dot like that needs a look at the sketch's list of them.
struct Dot {
  uint8_t grey;      // the drawing; 255 on white paper and where the paper is clear
  uint8_t target;    // brightness the drawing aims at
  uint8_t strength;  // the edge's strength, in steps that lengthen a stroke started here (0..40)
  uint8_t darken;    // how much darker a strong edge is drawn in the end
  float angle;       // stroke direction, radians
  bool maybeClear() const { return grey == 255 && target == 255; }
};
static_assert(sizeof(Dot) == 8, "the stroke gain reads dots as 8-byte records");

struct Sketch {
  int width = 0, height = 0;
  const uint32_t* src = nullptr;  // source pixels, premultiplied
  PixelTable<Dot> dots;
  // How far each pixel's drawing is from its target, |target - grey|, kept beside the dots: the search
  // for a start reads it for hundreds of random pixels per try, and a byte a pixel stays in the caches
  // where the dots do not.
  PixelTable<uint8_t> off;
  std::vector<uint64_t> clear;  // a bit per pixel: the source's alpha is below 10
  bool anyClear = false;        // opaque photos have none, and need no look at the bits
  int64_t mismatched = 0;       // visible pixels whose drawing is not yet their target grey
  bool cutToPicture = false;    // the paper follows the photo's transparency
  rtl::RunGenerator rng;        // this run's random numbers, in the order the strokes draw them
  size_t idx(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
  bool isClear(size_t i) const { return (clear[i / 64] >> (i % 64)) & 1u; }
  // Whether the pixel whose dot is d is drawn on.
  bool visible(size_t i, Dot d) const { return !anyClear || !d.maybeClear() || !isClear(i); }
  // A clear pixel holds its target: only visible ones can miss it.
  bool missesTarget(size_t i) const { return dots[i].grey != dots[i].target; }
  // The drawing's pixel: clear where the paper follows the photo's transparency, else opaque grey.
  uint32_t drawingPixel(size_t i) const { return cutToPicture && !visible(i, dots[i]) ? 0u : opaqueGrey(dots[i].grey); }
};

// White paper; where the first pixels show transparency, the fully transparent areas stay clear. The
// brightness to aim at is that of the photo's straight colour: a half-transparent photo is drawn as
// the same photo made opaque, not as a darker one.
void preparePaper(Sketch& s, const rtl::JobContext& job) {
  const size_t n = size_t(s.width) * size_t(s.height);
  const size_t probe = std::min<size_t>(n, kMaxStrokePoints);
  bool clearTransparent = false;
  for (size_t i = 0; i < probe && !clearTransparent; ++i) clearTransparent = gfx::alphaOf(s.src[i]) < 250;
  s.cutToPicture = clearTransparent;
  rtl::parallelFor(0, s.height, 64, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      Dot* d = &s.dots[s.idx(0, y)];
      const uint32_t* in = s.src + s.idx(0, y);
      for (int x = 0; x < s.width; ++x) {
        const uint32_t p = gfx::unpremultiply(in[x]), alpha = gfx::alphaOf(p);
        const uint32_t red = gfx::redOf(p), green = gfx::greenOf(p), blue = gfx::blueOf(p);
        const uint8_t target = alpha <= 10 ? 255 : uint8_t((3 * red + 6 * green + blue) / 10);
        d[x] = {255, target, 0, 0, kFlatAngleA};
        s.off[s.idx(x, y)] = uint8_t(255 - target);
      }
    }
  });
  s.clear.assign((n + 63) / 64, 0);
  rtl::parallelFor(0, int(s.clear.size()), 4096, job, [&](const rtl::JobContext&, int w0, int w1) {
    for (int w = w0; w < w1; ++w) {
      uint64_t bits = 0;
      for (size_t i = size_t(w) * 64, end = std::min(i + 64, n); i < end; ++i)
        bits |= uint64_t(gfx::alphaOf(s.src[i]) < 10) << (i % 64);
      s.clear[size_t(w)] = bits;
    }
  });
  s.anyClear = std::any_of(s.clear.begin(), s.clear.end(), [](uint64_t bits) { return bits != 0; });
}

inline float foldAngle(float ang) {
  if (ang < 0) ang = float(double(ang) + 2 * kPi);
  if (ang > kPi) ang = float(double(ang) - kPi);
  return ang;
}

// Edge strength and stroke direction per pixel; flat pixels get one of two slants at random.
void computeGradient(Sketch& s, const engine::EffectRun& a) {
  const rtl::JobContext& job = a.ctx->job;
  const int width = s.width, height = s.height;
  // Marks in place of an angle until the slants are drawn: a flat pixel, and one with no edge at all.
  constexpr float kFlat = -1.0f, kNoEdge = -2.0f;
  // Strong edges have nothing random about them and are computed row-parallel.
  rtl::parallelFor(1, std::max(height - 1, 1), 32, job, [&](const rtl::JobContext& rows, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (rows.stopRequested()) return;
      auto up = [&](int x) { return int(s.dots[s.idx(x, y - 1)].target); };
      auto mid = [&](int x) { return int(s.dots[s.idx(x, y)].target); };
      auto dn = [&](int x) { return int(s.dots[s.idx(x, y + 1)].target); };
      for (int x = 1; x < width - 1; ++x) {
        const int gy = 47 * up(x - 1) + 162 * up(x) + 47 * up(x + 1) - 47 * dn(x - 1) - 162 * dn(x) - 47 * dn(x + 1);
        const int gx = 47 * up(x - 1) + 162 * mid(x - 1) + 47 * dn(x - 1) - 47 * up(x + 1) - 162 * mid(x + 1) -
                       47 * dn(x + 1);
        const int m = std::abs(gx) + std::abs(gy);  // at most 2 * 256 * 255
        Dot& d = s.dots[s.idx(x, y)];
        d.strength = uint8_t(std::min(m / 2500, 40));
        d.darken = uint8_t(m / 1800);
        if (m > 3000) d.angle = foldAngle(float(std::atan2(double(gy), double(gx)) + 1.5707));
        else d.angle = m > 0 ? kFlat : kNoEdge;
      }
    }
  });
  // The random slants are drawn in row order, one per flat pixel, as the generator's sequence runs.
  // A pixel with no edge at all lies the one way, though its slant is drawn too.
  for (int y = 1; y < height - 1; ++y) {
    a.report.checkpoint();
    for (int x = 1; x < width - 1; ++x) {
      Dot& d = s.dots[s.idx(x, y)];
      if (d.angle >= 0) continue;
      const float slant = foldAngle(random(s.rng, 100) > 50 ? kFlatAngleA : kFlatAngleB);
      d.angle = d.angle == kNoEdge ? kFlatAngleA : slant;
    }
  }
  a.report.checkpoint();
}

// The points of the straight line from (x0, y0) to (x1, y1), both ends included, in walking order:
// visit(x, y) for each. Returns their count.
template <class Visit>
int walkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Visit&& visit) {
  const int64_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0);
  const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t px = x0, py = y0, err = ax - ay;
  for (int k = 0;; ++k) {
    visit(px, py);
    if (px == x1 && py == y1) return k + 1;
    const int64_t e2 = 2 * err;
    if (e2 >= -ay) {
      err -= ay;
      px += sx;
    }
    if (e2 <= ax) {
      err += ax;
      py += sy;
    }
  }
}

// The points of a stroke that lies wholly inside the picture, as offsets from its first point. They
// depend only on the stroke's half extent (dx, dy), so each shape is walked once per run instead of
// once per try: flat areas, most of a photo, give strokes of a few shapes only.
class LineShapes {
public:
  static constexpr int64_t kReach = 53;  // the largest half extent of a stroke the sliders allow

  explicit LineShapes(int width) : width_(width), shapes_(size_t(2 * kReach + 1) * size_t(2 * kReach + 1)) {}

  // Null beyond kReach.
  const std::vector<uint32_t>* of(int64_t dx, int64_t dy) {
    if (std::abs(dx) > kReach || std::abs(dy) > kReach) return nullptr;
    std::vector<uint32_t>& shape = shapes_[size_t((dy + kReach) * (2 * kReach + 1) + dx + kReach)];
    if (shape.empty())
      walkLine(-dx, -dy, dx, dy, [&](int64_t px, int64_t py) {
        // Offsets before the first point wrap round, as do the indexes they are added to.
        shape.push_back(uint32_t((py + dy) * width_ + (px + dx)));
      });
    return &shape;
  }

private:
  int64_t width_;
  std::vector<std::vector<uint32_t>> shapes_;
};

// The pixels of a stroke inside the picture, and where they lie along the whole stroke: a straight
// line's points inside a rectangle follow each other, so pixel k lies at first + k.
struct StrokePixels {
  const uint32_t* offsets = nullptr;  // pixel k is origin + offsets[k], as y * width + x
  uint32_t origin = 0;
  int count = 0, length = 0, first = 0;
  std::vector<uint32_t> cut;  // the pixels of a stroke the border cuts, from origin 0
  StrokePixels() : cut(kMaxStrokePoints) {}
  uint32_t at(int k) const { return origin + offsets[k]; }
};

// The stroke from (x - dx, y - dy) to (x + dx, y + dy), cut at the picture's border: the part beyond it
// is left out, and the rest keeps its place along the whole stroke, so a stroke by the border is as dark
// there as anywhere. (Pulling its ends in instead would squeeze the stroke, move its dark middle away
// from the border and leave a pale band along it.) A stroke too long to walk whole is walked between
// its ends pulled into the picture, as long as that is short enough. False when nothing is left.
bool strokeLine(const Sketch& s, LineShapes& shapes, int x, int y, int64_t dx, int64_t dy, StrokePixels& out) {
  out.count = out.length = out.first = 0;
  out.origin = 0;
  out.offsets = out.cut.data();
  const int64_t x0 = x - dx, y0 = y - dy, x1 = x + dx, y1 = y + dy;
  const int64_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0);
  if (ax >= kMaxStrokePoints || ay >= kMaxStrokePoints) {
    auto clampX = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, s.width - 1)); };
    auto clampY = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, s.height - 1)); };
    out.count = linePoints(s.width, clampX(x0), clampY(y0), clampX(x1), clampY(y1), out.cut.data());
    out.length = out.count;
    return out.count > 0;
  }
  auto inside = [&](int64_t px, int64_t py) { return px >= 0 && px < s.width && py >= 0 && py < s.height; };
  // A line lies within the box its ends span, so with both ends inside, all of it is.
  if (inside(x0, y0) && inside(x1, y1)) {
    if (const std::vector<uint32_t>* shape = shapes.of(dx, dy)) {
      out.offsets = shape->data();
      out.origin = uint32_t(s.idx(int(x0), int(y0)));
      out.count = out.length = int(shape->size());
      return true;
    }
  }
  int k = 0;
  out.length = walkLine(x0, y0, x1, y1, [&](int64_t px, int64_t py) {
    if (inside(px, py)) {
      if (out.count == 0) out.first = k;
      out.cut[size_t(out.count)] = uint32_t(size_t(py) * size_t(s.width) + size_t(px));
      ++out.count;
    }
    ++k;
  });
  return out.count > 0;
}

// Half the cosine and sine of a stroke angle. Flat areas, most of a photo, have one of two angles,
// worked out once here; the other angles cost a cosine and a sine when a try starts on them.
struct HalfDirection {
  double cos, sin;
};
class HalfDirections {
public:
  HalfDirections() : a_(of(kFlatAngleA)), b_(of(kFlatAngleB)) {}
  HalfDirection operator()(float angle) const {
    if (angle == kFlatAngleA) return a_;
    if (angle == kFlatAngleB) return b_;
    return of(angle);
  }

private:
  static HalfDirection of(float angle) { return {std::cos(double(angle)) / 2, std::sin(double(angle)) / 2}; }
  HalfDirection a_, b_;
};

// The weights of strokeWeight for every stroke short enough to be common, so that a try's pixels
// cost no division each; longer strokes (only from scripts' extreme values) still compute theirs.
class StrokeWeights {
public:
  static constexpr int kLongest = 127;
  StrokeWeights() {
    for (int n = 1; n <= kLongest; ++n)
      for (int k = 0; k < n; ++k) table_[size_t(n)][size_t(k)] = uint8_t(strokeWeight(k, n, 0));
  }
  // Null for a stroke longer than the table. A row may be read 7 bytes past its stroke's end.
  const uint8_t* of(int n) const { return n <= kLongest ? table_[size_t(n)].data() : nullptr; }

private:
  std::array<std::array<uint8_t, kLongest + 7>, kLongest + 1> table_{};
};

inline int weightAt(const uint8_t* table, const StrokePixels& stroke, int k) {
  const int place = stroke.first + k;
  return table ? table[place] : strokeWeight(place, stroke.length, 0);
}

// The run's generator for the strokes, held apart from the sketch so that it stays in a register
// while the drawing is written; the sketch's generator takes its position back at the end. The
// positions a try picks are random and so never in cache; every draw also asks for the pixel that
// draws a little further on would pick if they were an x and a y, so that when the tries get there
// the reads have mostly arrived. Only reads are brought forward: the numbers and the drawing are
// those of the generator alone.
class PickAhead {
public:
  static constexpr int kDistance = 24;  // draws: a few picks ahead

  explicit PickAhead(Sketch& s) : s_(s), rng_(s.rng.seed()), ahead_(s.rng.seed()) {
    for (int i = 0; i < kDistance; ++i) step();
  }
  ~PickAhead() { s_.rng.setSeed(rng_.seed()); }
  PickAhead(const PickAhead&) = delete;
  PickAhead& operator=(const PickAhead&) = delete;

  int32_t draw(int64_t n) {
    step();
    return random(rng_, n);
  }
  // A draw whose bound is known only later: the generator's state it leaves, for `drawn`.
  uint32_t drawLater() {
    step();
    (void)random(rng_, 0);
    return rng_.seed();
  }
  // What draw(n) would have given at the state drawLater left.
  static int32_t drawn(uint32_t state, int64_t n) { return int32_t(rtl::scaleRandom(state, uint32_t(n))); }

  // Where the sequence stands, to go back to after numbers drawn ahead of their use.
  struct Position {
    uint32_t seed = 0, ahead = 0;
  };
  Position position() const { return {rng_.seed(), ahead_}; }
  void rewind(Position p) {
    rng_.setSeed(p.seed);
    ahead_ = p.ahead;
  }

private:
  void step() {
    const uint32_t xSeed = ahead_;
    ahead_ = rtl::nextRandSeed(ahead_);
    const int w = s_.width, h = s_.height;
    const int x = int(std::min<int64_t>(int64_t(rtl::scaleRandom(xSeed, uint32_t(std::max(w - 2, 0)))) + 1, w - 1));
    const int y = int(std::min<int64_t>(int64_t(rtl::scaleRandom(ahead_, uint32_t(std::max(h - 2, 0)))) + 1, h - 1));
    const size_t i = s_.idx(x, y);
    __builtin_prefetch(&s_.off[i]);
  }

  Sketch& s_;
  rtl::LegacyRandom rng_;
  uint32_t ahead_;  // the generator kDistance draws on
};

// How much drawing the stroke in the given tone over the drawing as it stands would change the
// distance to the target; negative brings the drawing closer. A stroke's pixels are all different, so
// each trial grey follows from the drawing's alone; pixels not drawn on change nothing.
int64_t strokeGain(const Sketch& s, const StrokePixels& stroke, int tone, const StrokeWeights& weights) {
  const Dot* dots = s.dots.data();
  const uint8_t* table = weights.of(stroke.length);
  // Every pixel counts on an opaque photo; a picture's sides of at most 32767 keep indexes below 2^31.
  if (table && !s.anyClear)
    return pencil_strokes::strokeGain(reinterpret_cast<const uint8_t*>(dots), stroke.origin, stroke.offsets,
                                      stroke.count, table + stroke.first, tone);
  int64_t gain = 0;
  for (int k = 0; k < stroke.count; ++k) {
    const uint32_t p = stroke.at(k);
    const Dot d = dots[p];
    if (!s.visible(p, d)) continue;
    const int w = weightAt(table, stroke, k), t = d.target, grey = d.grey;
    const int drawn = ((255 - w) * tone + w * grey) / 255;
    gain += std::abs(drawn - t) - std::abs(grey - t);
  }
  return gain;
}

void commitStroke(Sketch& s, const StrokePixels& stroke, int tone, const StrokeWeights& weights) {
  Dot* dots = s.dots.data();
  const uint8_t* table = weights.of(stroke.length);
  for (int k = 0; k < stroke.count; ++k) {
    const uint32_t p = stroke.at(k);
    Dot& d = dots[p];
    if (!s.visible(p, d)) continue;
    const int w = std::min(weightAt(table, stroke, k) + 64, 255);
    const bool missed = d.grey != d.target;
    d.grey = uint8_t(((255 - w) * tone + w * d.grey) / 255);
    s.off[p] = uint8_t(std::abs(int(d.target) - int(d.grey)));
    s.mismatched += int64_t(d.grey != d.target) - int64_t(missed);
  }
}

// The drawing as a picture, made on the workers. With `darken`, strong edges are drawn a little darker.
gfx::ImageRef drawingPicture(const Sketch& s, bool darken, const rtl::JobContext& job) {
  auto px = gfx::PixelBuffer::allocate(s.width, s.height, false);
  if (!px) return nullptr;
  rtl::parallelFor(0, s.height, 64, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* out = px->row(y);
      for (int x = 0; x < s.width; ++x) {
        const size_t i = s.idx(x, y);
        const Dot d = s.dots[i];
        // Only visible pixels are ever darker than 180.
        if (darken && 3 * int(d.grey) < 540) out[x] = opaqueGrey(std::max(int(d.grey) - int(d.darken), 0));
        else out[x] = s.drawingPixel(i);
      }
    }
  });
  return gfx::Image::adopt(std::move(*px));
}

// One try of a stroke. A stroke's tries read the drawing as it stands and change nothing until the
// best of them is drawn, so a try's numbers can be drawn before the try ahead of it is judged: the
// far pixel of its bend test, never in cache, is then on its way while that one is judged.
struct Try {
  PickAhead::Position after;         // the generator once this try has drawn its numbers
  uint32_t lengthDraws[2] = {0, 0};  // the states of its two length draws, taken before their bounds are known
  int x = 0, y = 0, tone = 0;
  int64_t len = 0;
  float angle = 0;
  HalfDirection half{};
  size_t far = 0;      // the pixel whose direction decides whether the stroke runs round a bend
  bool drawn = false;  // some of the stroke lies inside the picture
  StrokePixels line;
};

// The strokes, round by round; partial drawings go to the main view at most every 200 ms.
void drawStrokes(Sketch& s, const Settings& st, const engine::EffectRun& a) {
  // Tries whose numbers are drawn, and whose line is walked and its pixels asked for, ahead of the
  // one being judged: a try's pixels are then on their way while the one before is judged. The
  // numbers of a try after a stroke's last are taken back. Further ahead measured no faster: the
  // tries thrown away cost as much as the waits saved. A try's start is drawn one try earlier still,
  // so that its dot is on its way when the rest of its numbers need it.
  constexpr int64_t kStartAhead = 3, kPickAhead = 2, kLineAhead = 1, kRing = 4;
  static_assert(kRing > kStartAhead && kStartAhead > kPickAhead && kPickAhead > kLineAhead);
  const int width = s.width, height = s.height;
  const int64_t rounds = st.rounds;
  s.mismatched = 0;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) s.mismatched += s.missesTarget(i);
  StrokePixels bestStroke;
  std::vector<Try> ring(kRing);
  const HalfDirections halfDirection;
  LineShapes shapes(width);
  const auto weights = std::make_unique<const StrokeWeights>();
  PickAhead rng(s);
  uint32_t tries = 0;
  uint32_t noted = rtl::tickCount(), snapshotGap = 200;
  // How far the run got: whole rounds, and the share of the round at hand by its strokes and their
  // tries, so that the display moves within the rounds of seconds a large picture makes at a high quality.
  int64_t round = 0;
  double roundDone = 0;
  const auto percentNow = [&] {
    return std::min(1.0 + (double(round) + roundDone) * 99.0 / double(rounds + 1), 100.0);
  };
  const auto report = [&] { a.report.step(percentNow()); };
  auto pickX = [&] { return int(std::min<int64_t>(int64_t(rng.draw(std::max(width - 2, 0))) + 1, width - 1)); };
  auto pickY = [&] { return int(std::min<int64_t>(int64_t(rng.draw(std::max(height - 2, 0))) + 1, height - 1)); };
  auto clampX = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, width - 1)); };
  auto clampY = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, height - 1)); };

  // A try's numbers, in two steps. First its start, drawn again and again where the drawing is close
  // enough to its target already, and the draws for its length: the generator takes one step a draw
  // whatever the bound, so the length's bounds, which need the start's dot, can wait. That dot, far
  // apart from the last one in memory, is asked for then and read a try later.
  auto startTry = [&](Try& t, int64_t pct) {
    int x, y;
    for (;;) {
      // A high quality on a large picture makes long searches: keep them cancellable.
      if ((++tries & 4095u) == 0) report();
      x = pickX();
      y = pickY();
      const int32_t r = rng.draw(pct * 5);
      if (pct <= 4) break;
      // No pixel is off by more than 255: a larger draw rejects the start without a look at it.
      if (r > 255) continue;
      // A clear pixel holds its target: it is off by 0 as the rule for it has it.
      if (!(int(s.off[s.idx(x, y)]) < r)) break;
    }
    t.x = x;
    t.y = y;
    t.lengthDraws[0] = rng.drawLater();
    t.lengthDraws[1] = rng.drawLater();
    t.after = rng.position();
    __builtin_prefetch(&s.dots[s.idx(x, y)]);
  };
  auto pickTry = [&](Try& t, int64_t pct, int64_t maxLen) {
    const Dot d = s.dots[s.idx(t.x, t.y)];
    t.half = halfDirection(d.angle);
    t.angle = d.angle;
    t.tone = (int(d.target) + 2 * int(d.grey)) / 3;
    const int64_t la = PickAhead::drawn(t.lengthDraws[0], maxLen / 2 - pct + 100) / 3;
    const int64_t lb = PickAhead::drawn(t.lengthDraws[1], d.strength);
    t.len = std::min(la + lb + st.minLen + 3, maxLen);
    const int fx = clampX(t.x + rtl::roundHalfEven(double(t.len) * t.half.cos));
    const int fy = clampY(t.y + rtl::roundHalfEven(double(t.len) * t.half.sin));
    t.far = s.idx(fx, fy);
    __builtin_prefetch(&s.dots[t.far]);
  };
  // A try's line, whose pixels are asked for at once; a stroke that would run round a bend is shortened.
  auto lineTry = [&](Try& t) {
    int64_t len = t.len;
    double delta = std::fabs(double(t.angle) - double(s.dots[t.far].angle));
    if (delta > kPi) delta = 2 * kPi - delta;
    if (delta > 1.05) {
      len /= 3;
      if (len < 2) len = 1;
    }
    const int64_t dx = rtl::roundHalfEven(double(len) * t.half.cos);
    const int64_t dy = rtl::roundHalfEven(double(len) * t.half.sin);
    t.drawn = strokeLine(s, shapes, t.x, t.y, dx, dy, t.line);
    for (int k = 0; k < t.line.count; ++k) __builtin_prefetch(&s.dots[t.line.at(k)]);
  };

  for (int64_t i = 0; i <= rounds; ++i) {
    round = i;
    roundDone = 0;
    // The progress moves between the pictures too, which a large picture shows seldom.
    report();
    // A final run shows the drawing so far in the main view, at most every 200 ms, and on a large
    // picture, whose pictures take long to make, seldom enough that making them takes at most a tenth
    // of the run (still more than once a second).
    if (rtl::ticksSince(noted) > snapshotGap) {
      noted = rtl::tickCount();
      if (!a.preview) {
        gfx::ImageRef snapshot = drawingPicture(s, false, a.ctx->job);
        if (snapshot) a.report.showPartial(snapshot, percentNow());
        snapshotGap = std::clamp<uint32_t>(10 * rtl::ticksSince(noted), 200, 900);
      }
    }
    // A script may ask for no rounds at all on a tiny picture (rounds = 0): that one round counts as the first.
    const int64_t pct = rounds > 0 ? i * 100 / rounds : 0;
    const int64_t strokes = pct <= 5 ? 26 : (rounds > 0 ? i * 4 / rounds + 1 : 1);
    int64_t tryLimit = st.quality <= 127 ? (110 - pct) / ((128 - st.quality) / 25 + 1)
                                         : (110 - pct) * ((st.quality - 127) / 15 + 1);
    if (pct < 5) tryLimit /= 4;
    const int64_t patience = tryLimit / 20 + 5;

    for (int64_t stroke = 0; stroke < strokes; ++stroke) {
      // Once every visible pixel has its target grey, no stroke can bring the drawing closer: the
      // rest of the run would only search (a blank page searches for minutes) and draw nothing.
      if (s.mismatched == 0) return;
      roundDone = double(stroke) / double(strokes);
      report();
      int64_t best = 0;
      int bestTone = 0;
      int64_t count = 0;
      int64_t started = 0, picked = 0, lined = 0;
      for (int64_t tr = 0; tr <= tryLimit; ++tr) {
        if ((tr & 255) == 255) {
          roundDone = (double(stroke) + double(tr) / double(tryLimit + 1)) / double(strokes);
          report();
        }
        for (; started <= std::min(tr + kStartAhead, tryLimit); ++started) startTry(ring[size_t(started % kRing)], pct);
        for (; picked <= std::min(tr + kPickAhead, tryLimit); ++picked)
          pickTry(ring[size_t(picked % kRing)], pct, st.maxLen);
        for (; lined <= std::min(tr + kLineAhead, tryLimit); ++lined) lineTry(ring[size_t(lined % kRing)]);
        Try& t = ring[size_t(tr % kRing)];
        if (!t.drawn) continue;
        // A stroke cut at the border is judged by what its whole length would gain where the picture
        // went on alike: by its part inside alone it would lose to the whole strokes further in, and
        // the border would be left pale.
        int64_t g = strokeGain(s, t.line, t.tone, *weights);
        if (t.line.count < t.line.length) g = g * t.line.length / t.line.count;
        if (g < best) {
          best = g;
          bestTone = t.tone;
          std::swap(bestStroke, t.line);
          count = 0;
        }
        if (++count >= patience) {
          if (best < 0) {
            rng.rewind(t.after);
            break;
          }
          count = 0;
        }
      }
      if (best < 0) commitStroke(s, bestStroke, bestTone, *weights);
    }
  }
}

// The photo's straight colour, opaque wherever the photo shows at all.
gfx::ImageRef opaqueColors(const gfx::Image& src, const rtl::JobContext& job) {
  auto px = gfx::PixelBuffer::allocate(src.width(), src.height(), false);
  if (!px) return nullptr;
  rtl::parallelFor(0, src.height(), 64, job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint32_t* in = src.row(y);
      uint32_t* out = px->row(y);
      for (int x = 0; x < src.width(); ++x)
        out[x] = gfx::alphaOf(in[x]) >= 10 ? (gfx::unpremultiply(in[x]) | 0xFF000000u) : 0u;
    }
  });
  return gfx::Image::adopt(std::move(*px));
}

// The drawing goes into Dest, optionally tinted with the photo's hue and saturation; a final run shows
// both stages in the main view. Where the paper follows the photo's
// transparency it takes the photo's alpha, after the tint: the tint is that of the photo's straight
// colour, as strong where the photo is half transparent as where it is opaque.
void finishDrawing(const Sketch& s, const Settings& st, const engine::EffectRun& a) {
  const gfx::ImageRef drawing = drawingPicture(s, true, a.ctx->job);
  if (!drawing) throw std::bad_alloc();
  gfx::ImageRef tinted;
  {
    gfx::Canvas canvas(*a.dest);
    canvas.clear(0);
    canvas.drawImage(drawing, 0, 0, gfx::Sampling::nearest());
    if (st.tint) {
      gfx::Paint color;
      color.blend = gfx::Blend::Color;
      color.alpha = float(st.tintAlpha) / 255.0f;
      const gfx::ImageRef colors = a.source->hasTransparency() ? opaqueColors(*a.source, a.ctx->job) : a.source;
      if (!colors) throw std::bad_alloc();
      canvas.drawImage(colors, 0, 0, gfx::Sampling::mitchell(), &color);
    }
    if (s.cutToPicture) {
      gfx::Paint cut;
      cut.blend = gfx::Blend::DstIn;
      canvas.drawImage(a.source, 0, 0, gfx::Sampling::nearest(), &cut);
    }
    if (st.tint && !a.preview) tinted = a.dest->snapshot();
  }
  a.dest->flush();
  if (a.preview) return;
  a.report.showPartial(drawing, -1);
  if (tinted) a.report.showPartial(tinted, -1);
}

}  // namespace

namespace pencil_strokes {

int linePoints(int width, int x0, int y0, int x1, int y1, uint32_t* points) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  if (dx >= kMaxStrokePoints || -dy >= kMaxStrokePoints) return 0;
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy, n = 0;
  for (;;) {
    points[n++] = uint32_t(size_t(y0) * size_t(width) + size_t(x0));
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  return n;
}

int strokeWeight(int k, int n, int extra) {
  const int w = (n > 1 ? std::abs(k - n / 2) * 384 / (n - 1) : 0) + extra;
  return std::clamp(w, 0, 255);
}

}  // namespace pencil_strokes

void applyPencilSketch2(const engine::EffectRun& a) {
  a.report.checkpoint();
  const int width = a.source->width(), height = a.source->height();
  const Settings st(a, width, height);

  Sketch s;
  s.width = width;
  s.height = height;
  s.src = a.source->data();
  const size_t n = size_t(width) * size_t(height);
  if (!s.dots.allocate(n) || !s.off.allocate(n)) throw std::bad_alloc();

  preparePaper(s, a.ctx->job);
  computeGradient(s, a);
  drawStrokes(s, st, a);
  finishDrawing(s, st, a);
}

}  // namespace effects
