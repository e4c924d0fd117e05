// Felt-tip pen: paints the photo over the canvas with short, semi-transparent marker strokes in a
// brighter, more saturated local colour that darken where they overlap, then retraces strong edges in grey.
#include "effects/drawing/felt_tip_pen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <tmmintrin.h>

#include "effects/usable_range.h"
#include "engine/canvas_prep.h"
#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/image.h"
#include "gfx/path.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"
#include "rtl/task_thread.h"
#include "rtl/tick.h"

namespace effects {
namespace {

enum class Slider { StrokeDensity, StrokeOpacity, StrokeLength, StrokeWidth, EdgeIntensity };
}  // namespace

const engine::EffectDescriptor kFeltTipPenEffect = {
    .number = 202,
    .name = "Felt-tip pen",
    .scriptId = "FeltTipPen",
    .listText = "Felt-tip pen",
    .group = engine::EffectGroup::PenAndInk,
    .sliders = engine::namedSliders<Slider>({{Slider::StrokeDensity, engine::heldToSlider({"stroke density", 65})},
                                             {Slider::StrokeOpacity, engine::heldToSlider({"stroke opacity", 70})},
                                             {Slider::StrokeLength, {"stroke length", 30}},
                                             {Slider::StrokeWidth, {"stroke width", 5}},
                                             {Slider::EdgeIntensity, engine::heldToSlider({"edge intensity", 40})}}),
    .options = {.eraseBackground = true},
    .routine = applyFeltTipPen,
    .workingMemory = 30,
};

namespace {

struct Settings {
  int step;       // spacing of the stroke grid, 1..13
  float opacity;  // 0..1
  uint32_t markerAlpha;
  int nominalLength;   // at least 2, at most twice the top of its slider's range
  float nominalWidth;  // 1..25
  int edgeIntensity;   // 0..100
  int edgeLimit;       // edge magnitude above which a point gets grey edge strokes
  int edgeRepeat;      // strokes per edge point at full strength
  bool edgePass;       // the grey edge strokes run only above intensity 2

  explicit Settings(const engine::EffectRun& a) {
    const int density = a.slider(Slider::StrokeDensity);
    step = std::max(1, int(rtl::roundHalfEven((20 - 0.19 * density) / 1.5)));
    opacity = float(a.slider(Slider::StrokeOpacity) / 100.0);
    markerAlpha = uint32_t(rtl::roundHalfEven(double(opacity) * 255));
    // A script may ask for any length; a longer stroke than twice the slider's top only costs more time
    // (a length of 2^31 took minutes and gigabytes).
    nominalLength = int(usable::count(std::max(a.slider(Slider::StrokeLength), 2), 100));
    nominalWidth = std::clamp(float(a.slider(Slider::StrokeWidth)) / 4.0f, 1.0f, 25.0f);
    edgeIntensity = a.slider(Slider::EdgeIntensity);
    edgeLimit = std::max(100 - edgeIntensity, 5);
    edgeRepeat = std::max(int(rtl::roundHalfEven(edgeIntensity / 20.0)), 1);
    edgePass = edgeIntensity > 2;
  }
};

// Multiplies a premultiplied colour into rows y0..y1-1 of the target through a stroke's coverage, as the
// canvas's multiply blend does for a solid paint (pixman's steps: the colour scaled by the coverage, then
// each channel colour x (1 - target alpha) + target x (1 - colour alpha) + target x colour, every product
// rounded on its own and the sums saturated), two pixels to a register. Marker strokes are long and turned,
// so most of their box is uncovered: those pixels are passed over, which the blend would leave as they are.
void multiplyThroughCoverage(gfx::Surface& target, const gfx::CoverageMask& mask, uint32_t color, int y0, int y1) {
  const gfx::IRect& b = mask.bounds;
  const int from = std::max(y0, b.y), to = std::min(y1, b.y + b.h);
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), k255 = _mm_set1_epi16(255);
  const __m128i colorLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);  // two pixels' channels
  const __m128i alphaLanes = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  // Coverage bytes 0 and 1 (2 and 3) of four, each spread over a pixel's four 16-bit lanes.
  const __m128i coverLo = _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1);
  const __m128i coverHi = _mm_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1);
  // Rounded a x b / 255 in each 16-bit lane, both at most 255.
  const auto mul = [&](__m128i a, __m128i c) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, c), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  // Two pixels of the target and their two coverages (in lanes 0..3 and 4..7).
  const auto blend = [&](__m128i d, __m128i cover) {
    const __m128i s = mul(colorLanes, cover);
    // Saturated to 255 when packed: the first two terms saturate on their own in the blend, but then so
    // does the whole sum.
    return _mm_add_epi16(_mm_add_epi16(mul(s, _mm_sub_epi16(k255, _mm_shuffle_epi8(d, alphaLanes))),
                                       mul(d, _mm_sub_epi16(k255, _mm_shuffle_epi8(s, alphaLanes)))),
                         mul(d, s));
  };
  for (int y = from; y < to; ++y) {
    const uint8_t* cov = &mask.a8[size_t(y - b.y) * size_t(b.w)];
    uint32_t* row = target.row(y) + b.x;
    int x = 0;
    for (; x + 4 <= b.w; x += 4) {
      uint32_t four;
      std::memcpy(&four, cov + x, 4);
      if (four == 0) continue;
      const __m128i c = _mm_cvtsi32_si128(int(four));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i lo = blend(_mm_unpacklo_epi8(d, zero), _mm_shuffle_epi8(c, coverLo));
      const __m128i hi = blend(_mm_unpackhi_epi8(d, zero), _mm_shuffle_epi8(c, coverHi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
    }
    for (; x < b.w; ++x) {
      if (cov[x] == 0) continue;
      const __m128i c = _mm_set1_epi16(cov[x]);
      const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[x])), zero);
      row[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(blend(d, c), zero)));
    }
  }
}

// Strokes waiting to be drawn, most of a run's work, done on the workers: each stroke is rasterised
// once, then bands of rows take the strokes over them in the order they came. Every pixel sees the same
// blends in the same order as when the strokes were drawn one after the other, so the picture is the
// same. Every stroke multiplies its colour into the picture.
class StrokeQueue {
public:
  StrokeQueue(gfx::Surface& target, const rtl::JobContext& job) : target_(target), job_(job) {}

  // A path in device pixels, or placed by turning it by `rad` and moving it to (tx, ty).
  void add(gfx::Path path, const gfx::Paint& paint, float tx = 0, float ty = 0, float rad = 0, bool placed = false) {
    Batch& batch = batches_[filling_];
    if (batch.count == batch.strokes.size()) batch.strokes.emplace_back();
    Stroke& st = batch.strokes[batch.count++];
    st.path = std::move(path);
    st.paint = paint;
    st.color = gfx::premultiply(paint.color);
    st.tx = tx, st.ty = ty, st.rad = rad;
    st.placed = placed;
  }

  // Enough strokes to keep the workers busy for a while; the masks of more would only take memory.
  bool full() const { return batches_[filling_].count >= 4096; }

  // Draws the strokes queued so far while the caller goes on queueing the next ones: the search for
  // strokes reads only the photo, and the batches are still laid in the order they were queued.
  void drawBehind() {
    laying_.wait();
    Batch& batch = batches_[filling_];
    filling_ = 1 - filling_;
    laying_.start([this, &batch] { drawBatch(batch); });
  }

  // Draws every stroke queued so far, before the caller goes on.
  void draw() {
    laying_.wait();
    drawBatch(batches_[filling_]);
  }

private:
  struct Stroke {
    gfx::Path path;
    gfx::Paint paint;
    uint32_t color = 0;  // the paint's, premultiplied
    float tx = 0, ty = 0, rad = 0;
    bool placed = false;
    gfx::CoverageMask mask;
  };
  // The first `count` are waiting; the entries past them keep their masks' buffers for the next
  // strokes, so that a run does not ask for memory (and the system for fresh pages) for every stroke.
  struct Batch {
    std::vector<Stroke> strokes;
    size_t count = 0;
  };

  void drawBatch(Batch& batch) {
    if (batch.count == 0) return;
    const std::span<Stroke> strokes(batch.strokes.data(), batch.count);
    rtl::parallelFor(0, int(batch.count), 16, job_, [&](const rtl::JobContext&, int lo, int hi) {
      gfx::Canvas own(target_);
      for (int i = lo; i < hi; ++i) {
        Stroke& st = strokes[size_t(i)];
        own.save();
        if (st.placed) {
          own.translate(st.tx, st.ty);
          own.rotateRad(st.rad);
        }
        own.pathCoverage(st.path, st.paint, st.mask);
        own.restore();
      }
    });
    int top = target_.height(), bottom = 0;
    for (const Stroke& st : strokes)
      if (!st.mask.empty()) {
        top = std::min(top, st.mask.bounds.y);
        bottom = std::max(bottom, st.mask.bounds.y + st.mask.bounds.h);
      }
    // Twice as many bands as workers keeps them all busy; thinner ones would split more strokes.
    const int rows = bottom - top, workers = std::max(rtl::workerCount(), 1);
    const int bandRows = std::max(4, (rows + 2 * workers - 1) / (2 * workers));
    const int bands = rows > 0 ? (rows + bandRows - 1) / bandRows : 0;
    rtl::parallelFor(0, bands, 1, job_, [&](const rtl::JobContext&, int lo, int hi) {
      for (int b = lo; b < hi; ++b) {
        const int y0 = top + b * bandRows, y1 = std::min(bottom, y0 + bandRows);
        for (const Stroke& st : strokes)
          if (!st.mask.empty() && st.mask.bounds.y < y1 && st.mask.bounds.y + st.mask.bounds.h > y0)
            multiplyThroughCoverage(target_, st.mask, st.color, y0, y1);
      }
    });
    batch.count = 0;
  }

  gfx::Surface& target_;
  const rtl::JobContext& job_;
  Batch batches_[2];
  int filling_ = 0;  // the batch that strokes are queued into; the other may be being drawn
  // Declared last, so that it ends, waiting for a batch being drawn, before the batches go.
  rtl::TaskThread laying_;
};

inline uint32_t red(uint32_t p) { return gfx::redOf(p); }
inline uint32_t green(uint32_t p) { return gfx::greenOf(p); }
inline uint32_t blue(uint32_t p) { return gfx::blueOf(p); }
inline int lumOf(uint32_t p) { return gfx::lumaPercentTruncated(p); }

// Everything the passes share: the picture, its brightness, the edge field and the progress count.
struct Run {
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  Settings s;
  int width, height;
  // The photo's straight colour: strokes on half-transparent parts take the colours of the photo made
  // opaque (its alpha comes back at the end), not the darker premultiplied ones. The source's own
  // pixels when it is opaque throughout, else `straight`.
  std::optional<gfx::PixelBuffer> straight;
  const gfx::PixelBuffer* colors;
  // Per pixel, in blocks of huge pages first touched on the workers.
  gfx::PixelTable<uint8_t> lum;        // brightness of every pixel's straight colour
  gfx::PixelTable<int32_t> magnitude;  // Sobel |gx| + |gy|, 0 on the outermost rows and columns
  gfx::PixelTable<float> angle;        // edge direction in radians, 0 where there is no gradient
  StrokeQueue* pending = nullptr;      // strokes not yet on Dest, drawn before it is shown
  int counter = 0, total = 1;
  uint32_t lastSnapshotTick;
  rtl::RunGenerator rnd;  // this run's random numbers, in the order the strokes draw them

  size_t at(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
  uint32_t pixel(int x, int y) const { return colors->row(y)[x]; }
  bool stopped() const { return a.report.cancelled(); }
};

// One progress step, as the share of steps done: at the sliders' tops a whole percent of them takes a
// large photo over a second. A final run also shows the picture so far, at most every 250 ms.
void updateProgress(Run& r) {
  ++r.counter;
  const double percent = std::min(double(r.counter) / r.total * 100, 100.0);
  if (r.a.preview) {
    // The preview box takes a picture at most every 120 ms: drawing the waiting strokes at every step
    // would hand the workers one row of strokes at a time.
    if (r.pending && rtl::ticksSince(r.lastSnapshotTick) > 100) {
      r.lastSnapshotTick = rtl::tickCount();
      r.pending->draw();
    }
    r.a.report.step(*r.a.dest, percent);
    return;
  }
  r.a.report.step(*r.a.dest, percent);
  if (rtl::ticksSince(r.lastSnapshotTick) <= 250) return;
  r.lastSnapshotTick = rtl::tickCount();
  if (r.pending) r.pending->draw();
  r.a.report.showPartial(*r.a.dest, -1);
}

// Sobel gradient of the brightness: magnitude |gx| + |gy| and the direction across it.
void computeEdgeField(Run& r) {
  const int width = r.width, height = r.height;
  rtl::parallelFor(0, height, 16, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      const uint32_t* src = r.colors->row(y);
      uint8_t* out = &r.lum[r.at(0, y)];
      for (int x = 0; x < width; ++x) out[x] = uint8_t(lumOf(src[x]));
      // The outermost rows and columns have no gradient; the sweep below fills the rest.
      int32_t* mag = &r.magnitude[r.at(0, y)];
      float* ang = &r.angle[r.at(0, y)];
      if (y == 0 || y == height - 1) {
        std::fill(mag, mag + width, 0);
        std::fill(ang, ang + width, 0.0f);
      } else {
        mag[0] = mag[width - 1] = 0;
        ang[0] = ang[width - 1] = 0.0f;
      }
    }
  });
  // Rows are worked in bands of ten so that the progress step and the cancellation test come at the
  // rows where the sequential sweep makes them.
  for (int y0 = 1; y0 <= height - 2;) {
    if (r.stopped()) return;
    if (y0 % 10 == 0) updateProgress(r);
    const int y1 = std::min(height - 1, (y0 / 10 + 1) * 10);
    rtl::parallelFor(y0, y1, 1, r.ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
      for (int y = lo; y < hi; ++y) {
        const uint8_t* up = &r.lum[r.at(0, y - 1)];
        const uint8_t* mid = &r.lum[r.at(0, y)];
        const uint8_t* down = &r.lum[r.at(0, y + 1)];
        int32_t* mag = &r.magnitude[r.at(0, y)];
        float* ang = &r.angle[r.at(0, y)];
        for (int x = 1; x <= width - 2; ++x) {
          const int gx = up[x - 1] + 2 * mid[x - 1] + down[x - 1] - up[x + 1] - 2 * mid[x + 1] - down[x + 1];
          const int gy = up[x - 1] + 2 * up[x] + up[x + 1] - down[x - 1] - 2 * down[x] - down[x + 1];
          mag[x] = std::abs(gx) + std::abs(gy);
          ang[x] = (gx == 0 && gy == 0) ? 0.0f : float(std::atan2(double(gy), double(gx)) + 1.5707);
        }
      }
    });
    y0 = y1;
  }
}

// Stronger colour: the largest channels gain, the smallest lose half as much; greyish colours stay.
uint32_t boostSaturation(uint32_t col) {
  const int r = int(red(col)), g = int(green(col)), b = int(blue(col));
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  if (mx - mn < 35) return col;
  const int boost = std::min(2 * (mx - mn - 35), 40);
  auto shift = [&](int c) {
    if (c == mx) return std::min(c + boost, 255);
    if (c == mn) return std::max(c - boost / 2, 0);
    return c;
  };
  return gfx::argb(gfx::alphaOf(col), uint32_t(shift(r)), uint32_t(shift(g)), uint32_t(shift(b)));
}

// How many probe steps of one direction a marker stroke may take from (x, y). Probes beyond the border
// see the nearest edge pixel, so strokes run on past it as they would inside: stopped there, they would
// leave a pale strip along the border. Once a probe is so far out that no stroke, however wide or
// shifted, reaches back into the picture, going on would change nothing.
int64_t reach(const Run& r, int x, int y, int dir, double cosA, double sinA, int64_t n, float len, bool hatching,
              uint32_t strokeColor) {
  const int32_t edgeStop = std::max(r.s.edgeLimit, 50);
  const double out = std::max(1.5, 1.2 * double(r.s.nominalWidth)) / 2 + 0.25 * r.s.step + 1;
  int64_t accepted = 0;
  for (int64_t k = 1; k <= n; ++k) {
    const int64_t ux = x + dir * rtl::roundHalfEven(double(k) * cosA),
                  uy = y + dir * rtl::roundHalfEven(double(k) * sinA);
    if (double(ux) < -out || double(uy) < -out || double(ux) > r.width - 1 + out || double(uy) > r.height - 1 + out)
      break;
    const int px = int(std::clamp<int64_t>(ux, 0, r.width - 1)), py = int(std::clamp<int64_t>(uy, 0, r.height - 1));
    if (hatching && r.magnitude[r.at(px, py)] > edgeStop) break;
    if (double(k) > 0.2 * double(len)) {
      const uint32_t q = r.pixel(px, py);
      const int diff = std::abs(int(red(strokeColor)) - int(red(q))) +
                       std::abs(int(green(strokeColor)) - int(green(q))) +
                       std::abs(int(blue(strokeColor)) - int(blue(q)));
      if (diff > 90) break;
    }
    ++accepted;
  }
  return accepted;
}

// The marker strokes: one candidate per grid cell, kept more often where the photo is dark; strokes run
// along the edges where there is structure and as diagonal hatching where it is flat.
void drawMarkerPass(Run& r, StrokeQueue& queue) {
  const Settings& s = r.s;
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.stroke = false;
  paint.blend = gfx::Blend::Multiply;
  rtl::LegacyRandom& rnd = r.rnd;
  for (int y = 0; y < r.height; ++y) {
    if (r.stopped()) return;
    if (y % s.step != 0) continue;
    if (queue.full()) queue.drawBehind();
    updateProgress(r);
    for (int x = 0; x < r.width; x += s.step) {
      const uint32_t col = r.pixel(x, y);
      const int lum = r.lum[r.at(x, y)];
      if (lum > 250) continue;
      if (rnd.random() > 1 - lum / 400.0) continue;

      const uint32_t boosted = boostSaturation(col);
      const uint32_t strokeColor = gfx::argb(s.markerAlpha, std::min(red(boosted) + 20, 255u),
                                             std::min(green(boosted) + 20, 255u), std::min(blue(boosted) + 20, 255u));
      paint.color = strokeColor;

      const bool hatching = r.magnitude[r.at(x, y)] <= 40;
      const double a = hatching ? ((rnd.random() - 0.5) * 40 - 45) * 0.017453292519943295 : double(r.angle[r.at(x, y)]);
      const float len = float(std::max(4.0, s.nominalLength * (1.2 * rnd.random() + 0.8)));
      const int64_t n = rtl::roundHalfEven(double(len) * 0.5);
      const double cosA = std::cos(a), sinA = std::sin(a);
      int64_t forward = reach(r, x, y, 1, cosA, sinA, n, len, hatching, strokeColor);
      int64_t backward = reach(r, x, y, -1, cosA, sinA, n, len, hatching, strokeColor);
      if (forward + backward < 2) forward = backward = 2;

      const float w = float(std::max(1.5, s.nominalWidth * (0.4 * rnd.random() + 0.8)));
      const float jx = float((rnd.random() - 0.5) * s.step * 0.5);
      const float jy = float((rnd.random() - 0.5) * s.step * 0.5);
      gfx::Path rect;
      rect.moveTo({-float(backward), -w / 2})
          .lineTo({float(forward), -w / 2})
          .lineTo({float(forward), w / 2})
          .lineTo({-float(backward), w / 2})
          .close();
      queue.add(std::move(rect), paint, float(x) + jx, float(y) + jy, float(a), true);
    }
  }
  queue.draw();
}

// A short stroke from (x1, y1) to (x2, y2), bent a little to one side at random.
void drawCurvedStroke(rtl::LegacyRandom& rnd, StrokeQueue& queue, const gfx::Paint& paint, float x1, float y1, float x2,
                      float y2) {
  const double midX = (x1 + x2) / 2.0, midY = (y1 + y2) / 2.0;
  const double bend = (rnd.random() - 0.5) * 3;
  const gfx::Point control{float(midX - bend * (y2 - y1) * 0.1), float(midY + bend * (x2 - x1) * 0.1)};
  gfx::Path path;
  path.moveTo({x1, y1}).quadTo(control, {x2, y2});
  queue.add(std::move(path), paint);
}

// Thin grey strokes along the strong edges, on every second row and column, where the edge runs on
// coherently for half a stroke length.
void drawEdgeStrokes(Run& r, StrokeQueue& queue) {
  const Settings& s = r.s;
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.stroke = true;
  paint.cap = gfx::Paint::RoundCap;
  paint.blend = gfx::Blend::Multiply;
  rtl::LegacyRandom& rnd = r.rnd;
  for (int y = 2; y <= r.height - 3; ++y) {
    if (r.stopped()) return;
    if (y % 2 != 0) continue;
    if (y % 20 == 0) {
      if (queue.full()) queue.drawBehind();
      updateProgress(r);
    }
    for (int x = 2; x <= r.width - 3; x += 2) {
      const int32_t m = r.magnitude[r.at(x, y)];
      if (m <= s.edgeLimit) continue;
      const float strength = float(std::min((m - s.edgeLimit) / 250.0, 1.0));
      const int grey = std::clamp(int(rnd.random(40)) - 20 + int(rtl::roundHalfEven(0.4 * r.lum[r.at(x, y)])), 10, 110);
      const int alpha = std::clamp(
          int(rtl::roundHalfEven(8.0 * strength) + rtl::roundHalfEven(0.45 * s.edgeIntensity)) + 2, 3, 100);
      paint.color = gfx::argb(unsigned(alpha), unsigned(grey), unsigned(grey), unsigned(grey));
      paint.strokeWidth = 0.5f * strength + 0.5f;
      const int count = int(rtl::roundHalfEven(double(strength) * s.edgeRepeat)) + 1;
      const double theta = r.angle[r.at(x, y)];
      const double length = std::max(3.0, (0.7 * strength + 0.3) * 15);

      const int64_t ex = x + rtl::roundHalfEven(std::cos(theta) * length * 0.5);
      const int64_t ey = y + rtl::roundHalfEven(std::sin(theta) * length * 0.5);
      if (ex < 2 || ex > r.width - 3 || ey < 2 || ey > r.height - 3) continue;
      double d = std::abs(theta - double(r.angle[r.at(int(ex), int(ey))]));
      if (d > M_PI) d = 2 * M_PI - d;
      if (d > 0.8) continue;

      for (int i = 0; i < count; ++i) {
        const double ox = (rnd.random() - 0.5) * 1.5;
        const double oy = (rnd.random() - 0.5) * 1.5;
        const double strokeLength = length * (0.3 * rnd.random() + 0.7);
        const double delta = (rnd.random() - 0.5) * 0.2;
        const double hx = std::cos(theta + delta) * strokeLength * 0.5;
        const double hy = std::sin(theta + delta) * strokeLength * 0.5;
        drawCurvedStroke(rnd, queue, paint, float(x - hx + ox), float(y - hy + oy), float(x + hx + ox),
                         float(y + hy + oy));
      }
    }
  }
  queue.draw();
}

// The photo's transparency comes back: the drawing stays only as far as the source is opaque.
void restoreSourceAlpha(Run& r, gfx::Canvas& canvas) {
  gfx::Paint paint;
  paint.blend = gfx::Blend::DstIn;
  canvas.drawImage(r.a.source, 0, 0, gfx::Sampling::nearest(), &paint);
  r.a.dest->flush();
}

// Where the strokes go: white in a preview; in a final run the erase option's white or the canvas
// captured when the run started. Without a canvas to paint over, Dest stays as the engine handed it.
void prepareBackground(const engine::EffectRun& a, gfx::Canvas& canvas) {
  if (a.preview) {
    canvas.clear(0xFFFFFFFFu);
    return;
  }
  if (a.ctx->inputs.eraseBackground || a.ctx->inputs.canvas) engine::prepareCanvas(a, false);
}

// A copy of the source's pixels in straight colour.
std::optional<gfx::PixelBuffer> straightColors(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  auto px = gfx::PixelBuffer::allocate(width, height, false);
  if (!px) return std::nullopt;
  rtl::parallelFor(0, height, 64, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      gfx::convertRow(a.source->row(y), gfx::PixelLayout::BGRA_Premul, px->row(y), gfx::PixelLayout::BGRA_Unpremul,
                      size_t(width));
  });
  return px;
}

}  // namespace

void applyFeltTipPen(const engine::EffectRun& a) {
  const int width = a.source->width(), height = a.source->height();
  Run r{a,  *a.ctx,  Settings(a), width, height,           {}, &a.source->buffer(), {}, {},
        {}, nullptr, 0,           1,     rtl::tickCount(), {}};
  if (a.source->hasTransparency()) {
    r.straight = straightColors(a);
    if (!r.straight) throw std::bad_alloc();
    r.colors = &*r.straight;
  }
  const size_t count = size_t(width) * size_t(height);
  if (!r.lum.allocate(count) || !r.magnitude.allocate(count) || !r.angle.allocate(count)) throw std::bad_alloc();
  r.total = std::max(1, (height - 2) / 10 + (height - 1) / r.s.step + 1 + (r.s.edgePass ? (height - 3) / 20 : 0));

  computeEdgeField(r);
  if (r.stopped()) return;

  gfx::Canvas canvas(*a.dest);
  prepareBackground(a, canvas);
  StrokeQueue queue(*a.dest, a.ctx->job);
  r.pending = &queue;
  drawMarkerPass(r, queue);
  if (!r.stopped() && r.s.edgePass) drawEdgeStrokes(r, queue);
  if (!r.stopped()) restoreSourceAlpha(r, canvas);
}

}  // namespace effects
