// Comic print: separates the photo into cyan, magenta, yellow and black inks, prints each as round dots
// on its own rotated screen over white paper, and inks the strong contours on top in dark lines.
#include "effects/drawing/comic_print.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "gfx/filters.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {

enum class Slider { DotSpacing, MinDotSize, MaxDotSize, ColorIntensity, Contours };
}  // namespace

const engine::EffectDescriptor kComicPrintEffect = {
    .number = 203,
    .name = "Comic print",
    .listText = "Comic Print",
    .group = engine::EffectGroup::PenAndInk,
    .sliders = engine::namedSliders<Slider>({{Slider::DotSpacing, {"dot spacing", 10}},
                                             {Slider::MinDotSize, {"min dot size", 0}},
                                             {Slider::MaxDotSize, {"max dot size", 100}},
                                             {Slider::ColorIntensity, {"color intensity", 50}},
                                             {Slider::Contours, {"contours", 60}}}),
    .routine = applyComicPrint,
    .minSide = 2,
    .workingMemory = 14,
};

namespace {

struct Settings {
  int cell;      // screen cell size in pixels (script values may make it 0 or negative)
  float half;    // half a cell: the largest dot radius at full ink
  float minDot;  // never above maxDot
  float maxDot;
  float intensity;  // 1 at the default
  int contours;     // 0 switches the contour pass off
  explicit Settings(const engine::EffectRun& a)
      : cell(int(rtl::roundHalfEven(0.36 * double(a.slider(Slider::DotSpacing)))) + 4),
        half(float(cell) / 2.0f),
        minDot(float(a.slider(Slider::MinDotSize)) / 100.0f),
        maxDot(float(a.slider(Slider::MaxDotSize)) / 100.0f),
        intensity(float(a.slider(Slider::ColorIntensity)) / 50.0f),
        contours(a.slider(Slider::Contours)) {
    if (minDot > maxDot) minDot = maxDot;
  }
};

struct Ink {
  gfx::Color color;
  double angle;
};
// Plates 0..3: cyan, magenta, yellow, black.
constexpr std::array<Ink, 4> kInks = {
    {{0xFF00C8FFu, 0.2617994}, {0xFFFF0090u, 1.3089969}, {0xFFFFF700u, 0.0}, {0xFF141414u, 0.7853982}}};
constexpr std::array<int, 4> kDrawOrder = {2, 0, 1, 3};

// A per-pixel array left uninitialised: the loops that fill it write every element, in parallel,
// so a 12-megapixel picture does not pay for zeroing it first on one thread.
template <class T>
class PixelArray {
public:
  PixelArray() = default;
  explicit PixelArray(size_t n) : p_(new T[n]) {}
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  bool empty() const { return !p_; }

private:
  std::unique_ptr<T[]> p_;
};

using Plates = std::array<PixelArray<uint8_t>, 4>;

inline uint32_t chan(uint32_t p, int shift) { return (p >> shift) & 0xFFu; }

// Rows run in the shared arena; once the run is over the remaining rows are skipped and the caller's
// next cancellation check ends it.
template <class Body>
void forRows(const engine::EffectRun& a, int height, Body&& body) {
  rtl::parallelFor(0, height, 16, a.ctx->job, [&](const rtl::JobContext& job, int y0, int y1) {
    if (job.stopRequested()) return;
    for (int y = y0; y < y1; ++y) body(y);
  });
}

// The progress of a final run, in per cent, at the end of each step (a preview only checks for its end).
constexpr int kAlphaDone = 1;
constexpr int kColorDone = 3;
constexpr int kInksDone = 5;
constexpr int kPlatesFrom = 6;  // each plate takes kPlateSpan from here
constexpr int kPlateSpan = 12;
constexpr int kSoftened = 55;
constexpr int kContourBlurred = 58;
constexpr int kLumaDone = 61;
constexpr int kGradientsDone = 64;
constexpr int kSumsDone = 66;
constexpr int kThinned = 69;
constexpr int kClassified = 72;
constexpr int kLinked = 80;
constexpr int kInked = 92;
constexpr int kContoursLaid = 95;
constexpr int kAlphaLaid = 98;

// Progress from inside a step that runs from `from` to `to` per cent over `count` parts done by any
// worker; one worker at a time reports, so the values never go back.
class PartsDone {
public:
  PartsDone(const engine::EffectRun& a, int from, int to, int64_t count) : a_(a), from_(from), to_(to), count_(count) {}
  void add(int64_t parts) {
    const int64_t done = done_ += parts;
    std::unique_lock lock(reporting_, std::try_to_lock);
    if (lock.owns_lock() && count_ > 0) a_.report.step(from_ + int((to_ - from_) * std::min(done, count_) / count_));
    else a_.report.checkpoint();
  }

private:
  const engine::EffectRun& a_;
  int from_, to_;
  int64_t count_;
  std::atomic<int64_t> done_{0};
  std::mutex reporting_;
};

// The picture to separate: softened a little when the dots are large, so each dot sees an average.
gfx::ImageRef colorInput(const gfx::ImageRef& src, const Settings& s) {
  if (s.cell > 8) {
    const float sigma = float(s.cell) / 6.0f;
    return gfx::blur(*src, sigma, sigma, gfx::Tile::Clamp);
  }
  return src;
}

// Ink amounts of each pixel: saturation raised by 1.45, grey-component replacement for C, M and Y,
// the black plate taking the full darkness.
void separateInks(const engine::EffectRun& a, const gfx::Image& color, const Settings& s, Plates& plates) {
  const int width = color.width(), height = color.height();
  const float gcr = std::clamp(0.65f - 0.15f * s.intensity, 0.25f, 0.75f);
  forRows(a, height, [&](int y) {
    const uint32_t* row = color.row(y);
    const size_t base = size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const uint32_t al = gfx::alphaOf(p);
      uint8_t c = 0, m = 0, ye = 0, k = 0;
      if (al != 0) {
        float rgb[3] = {float(chan(p, 16)), float(chan(p, 8)), float(chan(p, 0))};
        if (al < 255)
          for (float& v : rgb) v = std::clamp(v * 255.0f / float(al), 0.0f, 255.0f);
        const float luma = gfx::lumaRec601Float(rgb[0], rgb[1], rgb[2]);
        for (float& v : rgb) v = std::clamp((luma * 10000.0f + (v - luma) * 14500.0f) / 10000.0f, 0.0f, 255.0f);
        const float darkness = 1.0f - std::max({rgb[0], rgb[1], rgb[2]}) / 255.0f;
        if (darkness >= 0.999f) {
          k = 255;
        } else {
          const float kk = darkness * gcr;
          float cmy[3];
          for (int i = 0; i < 3; ++i) {
            float v = (1.0f - rgb[i] / 255.0f - kk) / (1.0f - kk);
            if (s.intensity < 1.0f) v *= s.intensity;
            else if (s.intensity > 1.0f) v = std::min(1.0f, v * s.intensity);
            cmy[i] = v;
          }
          c = uint8_t(rtl::roundHalfEven(std::clamp(double(cmy[0]) * 255.0, 0.0, 255.0)));
          m = uint8_t(rtl::roundHalfEven(std::clamp(double(cmy[1]) * 255.0, 0.0, 255.0)));
          ye = uint8_t(rtl::roundHalfEven(std::clamp(double(cmy[2]) * 255.0, 0.0, 255.0)));
          k = uint8_t(rtl::roundHalfEven(std::clamp(double(darkness) * 255.0, 0.0, 255.0)));
        }
      }
      plates[0][base + size_t(x)] = c;
      plates[1][base + size_t(x)] = m;
      plates[2][base + size_t(x)] = ye;
      plates[3][base + size_t(x)] = k;
    }
  });
}

struct Dot {
  float x, y, r;
  bool fill;  // a dot that covers the whole picture
};

// Script dot sizes can make radii the canvas cannot hold in its pixel coordinates. Such a dot either
// covers the whole picture (and becomes a fill) or only grazes it and is left out. A dot larger than
// the sliders' range gives (half a cell) that covers the picture is a fill too: a circle of millions
// of pixels takes the rasteriser long, and a screen of them seconds.
constexpr float kLargestDrawnRadius = float(1 << 28);
bool coversPicture(float x, float y, float r, int width, int height) {
  const double dx = std::max(std::abs(double(x)), std::abs(double(x) - width));
  const double dy = std::max(std::abs(double(y)), std::abs(double(y) - height));
  return std::sqrt(dx * dx + dy * dy) + 2.0 <= double(r);
}

// Draws the dots gathered so far in horizontal bands at once: every band has its own canvas clipped
// to its rows and draws all dots that reach it in their original order, so overlapping dots stack
// exactly as if they were drawn one after another.
class DotBands {
public:
  DotBands(gfx::Surface& layer, const gfx::Paint& paint, const rtl::JobContext& job) : paint_(paint), job_(job) {
    const int height = layer.height();
    const int count = std::clamp(rtl::workerCount() * 2, 1, std::max(1, height / 16));
    bands_.reserve(size_t(count));
    for (int b = 0; b < count; ++b) {
      Band band;
      band.top = int(int64_t(height) * b / count);
      band.bottom = int(int64_t(height) * (b + 1) / count);
      band.canvas = std::make_unique<gfx::Canvas>(layer);
      band.canvas->clipRect(gfx::Rect::xywh(0, float(band.top), float(layer.width()), float(band.bottom - band.top)));
      bands_.push_back(std::move(band));
    }
  }

  void draw(const std::vector<Dot>& dots) {
    if (dots.empty()) return;
    // The ink is opaque: a fill hides every dot before it.
    size_t first = 0;
    for (size_t k = dots.size(); k-- > 0;)
      if (dots[k].fill) {
        first = k;
        break;
      }
    rtl::parallelFor(0, int(bands_.size()), 1, job_, [&](const rtl::JobContext&, int b0, int b1) {
      for (int b = b0; b < b1; ++b) {
        Band& band = bands_[size_t(b)];
        const float top = float(band.top) - 2.0f, bottom = float(band.bottom) + 2.0f;
        for (size_t k = first; k < dots.size(); ++k) {
          const Dot& d = dots[k];
          if (d.fill) band.canvas->drawPaint(paint_);
          else if (d.y + d.r >= top && d.y - d.r <= bottom) band.canvas->drawCircle({d.x, d.y}, d.r, paint_);
        }
      }
    });
  }

private:
  struct Band {
    int top = 0, bottom = 0;
    std::unique_ptr<gfx::Canvas> canvas;
  };
  std::vector<Band> bands_;
  const gfx::Paint& paint_;
  const rtl::JobContext& job_;
};

// One plate as round dots on its screen, drawn into `layer` (cleared to white first). j is the
// plate's place in the draw order, for the progress value.
void printPlateScreen(const engine::EffectRun& a, const Settings& s, int plate, int j,
                      const PixelArray<uint8_t>& values, const PixelArray<uint8_t>& alpha, gfx::Surface& layer) {
  const int width = layer.width(), height = layer.height();
  a.report.checkpoint();
  gfx::Canvas(layer).clear(0xFFFFFFFFu);
  gfx::Paint dot;
  dot.antiAlias = true;
  dot.color = kInks[size_t(plate)].color;

  // A cell of 0 (script spacing -12..-10) would divide by zero; its dots have radius 0 anyway.
  const double step = s.cell != 0 ? double(s.cell) : 1.0;
  const double th = kInks[size_t(plate)].angle;
  const double cs = std::cos(th), sn = std::sin(th);
  double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
  for (const auto& [cx, cy] :
       {std::pair{0.0, 0.0}, {double(width), 0.0}, {0.0, double(height)}, {double(width), double(height)}}) {
    const double u = (cx * cs + cy * sn) / step, v = (-cx * sn + cy * cs) / step;
    minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  const int64_t u0 = int64_t(std::floor(minU)) - 1, u1 = int64_t(std::ceil(maxU)) + 1;
  const int64_t v0 = int64_t(std::floor(minV)) - 1, v1 = int64_t(std::ceil(maxV)) + 1;
  const int64_t total = std::max<int64_t>(1, (u1 - u0 + 1) * (v1 - v0 + 1));
  const int64_t cell = s.cell;
  int64_t counted = 0;

  // Dots are gathered for up to 16 grid rows, then drawn before the progress report of those rows.
  DotBands bands(layer, dot, a.ctx->job);
  std::vector<Dot> pending;
  pending.reserve(size_t(std::min<int64_t>((u1 - u0 + 1) * 17, int64_t(1) << 22)));
  for (int64_t v = v0; v <= v1; ++v) {
    for (int64_t u = u0; u <= u1; ++u) {
      ++counted;
      const float x = float(double(u) * step * cs - double(v) * step * sn);
      const float y = float(double(u) * step * sn + double(v) * step * cs);
      int64_t px = rtl::roundHalfEven(x), py = rtl::roundHalfEven(y);
      if (!(-cell <= px && px < width + cell && -cell <= py && py < height + cell)) continue;
      px = std::clamp<int64_t>(px, 0, width - 1);
      py = std::clamp<int64_t>(py, 0, height - 1);
      const size_t i = size_t(py) * size_t(width) + size_t(px);
      if (alpha[i] == 0) continue;
      float t = float(values[i]) / 255.0f;
      if (t > 0) t = std::pow(t, 0.75f);
      const float r = std::max(s.half * s.maxDot * std::pow(t, 0.75f), s.half * s.minDot);
      if (r >= 0.4f) {
        if ((r > s.half || r >= kLargestDrawnRadius) && coversPicture(x, y, r, width, height))
          pending.push_back({x, y, r, true});
        else if (r < kLargestDrawnRadius) pending.push_back({x, y, r, false});
      }
    }
    if (v % 16 == 0) {
      bands.draw(pending);
      pending.clear();
      const int pct = kPlatesFrom + kPlateSpan * j + int(std::min<int64_t>(kPlateSpan * counted / total, kPlateSpan));
      a.report.step(*a.dest, pct);
    }
  }
  bands.draw(pending);
}

// Hands the composite so far to the main view (final runs only); the routine does not wait for it.
void showComposite(const engine::EffectRun& a, const gfx::Surface& composite) {
  if (!a.preview) a.report.showPartial(composite, -1);
}

// Dark lines along strong edges, as ink amounts 0..255 per pixel; empty when nothing is inked.
void inkContours(const engine::EffectRun& a, const Settings& s, PixelArray<uint8_t>& ink) {
  const gfx::ImageRef& src = a.source;
  const int width = src->width(), height = src->height();
  const size_t pixels = size_t(width) * size_t(height);
  const int contours = s.contours;

  // Luminance of the softened source.
  const float sigma = float(contours) / 100.0f + 1.0f;
  const gfx::ImageRef soft = gfx::blur(*src, sigma, sigma, gfx::Tile::Clamp);
  if (!soft) throw std::bad_alloc();
  a.report.step(kContourBlurred);
  PixelArray<int32_t> lum(pixels);
  forRows(a, height, [&](int y) {
    const uint32_t* row = soft->row(y);
    int32_t* out = &lum[size_t(y) * size_t(width)];
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x], al = gfx::alphaOf(p);
      const uint32_t r = chan(p, 16), g = chan(p, 8), b = chan(p, 0);
      if (al == 0) out[x] = 0;
      else if (al == 255) out[x] = int32_t(gfx::lumaPerMilleTruncated(p));
      else
        out[x] = int32_t(
            rtl::roundHalfEven(gfx::lumaRec601(double(r * 255 / al), double(g * 255 / al), double(b * 255 / al))));
    }
  });
  a.report.step(kLumaDone);

  // Sobel gradients inside the border.
  PixelArray<int32_t> mag(pixels), gxs(pixels), gys(pixels);
  forRows(a, height, [&](int y) {
    const size_t row = size_t(y) * size_t(width);
    if (y < 1 || y > height - 2) {
      for (int x = 0; x < width; ++x) mag[row + size_t(x)] = gxs[row + size_t(x)] = gys[row + size_t(x)] = 0;
      return;
    }
    for (size_t i : {row, row + size_t(width) - 1}) mag[i] = gxs[i] = gys[i] = 0;
    for (int x = 1; x < width - 1; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      const int32_t* up = &lum[i - size_t(width)];
      const int32_t* mid = &lum[i];
      const int32_t* dn = &lum[i + size_t(width)];
      const int32_t gx = (up[1] + 2 * mid[1] + dn[1]) - (up[-1] + 2 * mid[-1] + dn[-1]);
      const int32_t gy = (dn[-1] + 2 * dn[0] + dn[1]) - (up[-1] + 2 * up[0] + up[1]);
      gxs[i] = gx;
      gys[i] = gy;
      mag[i] = std::abs(gx) + std::abs(gy);
    }
  });
  a.report.step(kGradientsDone);

  // Summed-area table of the magnitudes, (width + 1) x (height + 1).
  const size_t satStride = size_t(width) + 1;
  // A large photo's table is about a hundred megabytes of fresh memory: the workers take it from
  // the system side by side first, and the running sums, which go row after row, look for a cancel.
  PixelArray<int64_t> sat(satStride * (size_t(height) + 1));
  forRows(a, height + 1, [&](int y) { std::fill_n(&sat[size_t(y) * satStride], satStride, int64_t(0)); });
  a.report.checkpoint();
  for (int y = 0; y < height; ++y) {
    if (y % 256 == 255) a.report.checkpoint();
    int64_t rowSum = 0;
    const int32_t* m = &mag[size_t(y) * size_t(width)];
    const int64_t* above = &sat[size_t(y) * satStride];
    int64_t* cur = &sat[(size_t(y) + 1) * satStride];
    cur[0] = 0;
    for (int x = 0; x < width; ++x) {
      rowSum += m[x];
      cur[x + 1] = above[x + 1] + rowSum;
    }
  }
  a.report.step(kSumsDone);

  const int high = contours <= 50
                       ? int(rtl::roundHalfEven(800.0 - 12.0 * contours))
                       : int(std::max<int64_t>(20, rtl::roundHalfEven(200.0 - (double(contours) - 50.0) * 3.6)));
  const int low = high * 3 / 10;

  // Thinning: a pixel survives when it is not weaker than its two neighbours across the edge.
  PixelArray<int32_t> thin(pixels);
  forRows(a, height, [&](int y) {
    const size_t row = size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) thin[row + size_t(x)] = 0;
    if (y < 1 || y > height - 2) return;
    for (int x = 1; x < width - 1; ++x) {
      const size_t i = row + size_t(x);
      const int32_t m = mag[i];
      if (m < low) continue;
      const int32_t gx = gxs[i], gy = gys[i], ax = std::abs(gx), ay = std::abs(gy);
      const ptrdiff_t stride = width;
      ptrdiff_t o1, o2;
      if (ax == 0) o1 = -stride, o2 = stride;
      else if (ay == 0) o1 = -1, o2 = 1;
      else {
        const int32_t ratio = ay * 1000 / ax;
        if (ratio < 414) o1 = -1, o2 = 1;
        else if (ratio > 2414) o1 = -stride, o2 = stride;
        else if (int64_t(gx) * gy > 0) o1 = -stride - 1, o2 = stride + 1;
        else o1 = -stride + 1, o2 = stride - 1;
      }
      if (m >= mag[size_t(ptrdiff_t(i) + o1)] && m >= mag[size_t(ptrdiff_t(i) + o2)]) thin[i] = m;
    }
  });
  a.report.step(kThinned);

  // Classes against the local mean: 2 strong, 1 weak.
  const int64_t meanRadius = std::max(s.cell, 6);
  const float meanFactor = 3.5f - 0.02f * float(contours);
  PixelArray<uint8_t> cls(pixels);
  forRows(a, height, [&](int y) {
    for (int x = 0; x < width; ++x) cls[size_t(y) * size_t(width) + size_t(x)] = 0;
    const int64_t ya = std::max<int64_t>(0, y - meanRadius), yb = std::min<int64_t>(height - 1, y + meanRadius);
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      const int32_t m = thin[i];
      if (m <= 0) continue;
      const int64_t xa = std::max<int64_t>(0, x - meanRadius), xb = std::min<int64_t>(width - 1, x + meanRadius);
      const int64_t sum = sat[size_t(yb + 1) * satStride + size_t(xb + 1)] -
                          sat[size_t(ya) * satStride + size_t(xb + 1)] - sat[size_t(yb + 1) * satStride + size_t(xa)] +
                          sat[size_t(ya) * satStride + size_t(xa)];
      const int64_t mean = sum / ((xb - xa + 1) * (yb - ya + 1));
      if (m >= high && m >= rtl::roundHalfEven(double(mean) * double(meanFactor))) cls[i] = 2;
      else if (m >= low && m >= rtl::roundHalfEven(double(mean) * double(meanFactor) / 2.0)) cls[i] = 1;
    }
  });
  a.report.step(kClassified);

  // Linking: regions of weak and strong pixels grown from strong ones; short ones are dropped.
  constexpr uint8_t kVisited = 4, kContour = 3;
  const size_t minRegion = size_t(std::max<int64_t>(5, rtl::roundHalfEven(0.6 * double(s.cell))));
  std::vector<uint32_t> stack, region;
  for (size_t start = 0; start < pixels; ++start) {
    // On this thread alone: it reports, and looks for the end, every 64K pixels it passes.
    if ((start & 0xFFFF) == 0) a.report.step(kClassified + int((kLinked - kClassified) * (start / double(pixels))));
    if (cls[start] != 2) continue;
    stack.clear();
    region.clear();
    cls[start] = kVisited;
    stack.push_back(uint32_t(start));
    while (!stack.empty()) {
      const uint32_t p = stack.back();
      stack.pop_back();
      region.push_back(p);
      const int px = int(p % uint32_t(width)), py = int(p / uint32_t(width));
      for (int dy = -1; dy <= 1; ++dy) {
        const int ny = py + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = px + dx;
          if (nx < 0 || nx >= width) continue;
          const size_t n = size_t(ny) * size_t(width) + size_t(nx);
          if (cls[n] == 1 || cls[n] == 2) {
            cls[n] = kVisited;
            stack.push_back(uint32_t(n));
          }
        }
      }
    }
    const uint8_t to = region.size() < minRegion ? 0 : kContour;
    for (uint32_t p : region) cls[p] = to;
  }
  a.report.step(kLinked);

  // Thickness of the strokes.
  const int64_t t = contours > 25 ? std::min<int64_t>(
                                        12, rtl::roundHalfEven((double(contours) - 20.0) / 20.0 * double(s.cell) / 9.0))
                                  : 0;
  const int64_t tmax = t + std::max<int64_t>(t / 2, 1);

  // Inking: stamps around each contour pixel, clipped to the picture; ink only ever grows, so the
  // order of the stamps does not matter and bands of rows are inked at once, each band taking the
  // stamps of the contour pixels near enough to reach it.
  const int64_t reach = std::max<int64_t>(1, tmax + 1);
  std::vector<std::vector<double>> cover(size_t(reach) + 1);  // clamp(radius - d, 0, 1) for each stamp radius
  for (int64_t radius = 1; radius <= reach; ++radius) {
    auto& c = cover[size_t(radius)];
    c.resize(size_t(2 * radius + 1) * size_t(2 * radius + 1));
    for (int64_t dy = -radius; dy <= radius; ++dy)
      for (int64_t dx = -radius; dx <= radius; ++dx) {
        const double d = std::sqrt(double(dx * dx + dy * dy));
        c[size_t(dy + radius) * size_t(2 * radius + 1) + size_t(dx + radius)] = d > double(radius)
                                                                                    ? 0.0
                                                                                    : std::clamp(double(radius) - d,
                                                                                                 0.0, 1.0);
      }
  }
  ink = PixelArray<uint8_t>(pixels);
  PartsDone rowsInked(a, kLinked, kInked, height);
  rtl::parallelFor(0, height, 32, a.ctx->job, [&](const rtl::JobContext& job, int b0, int b1) {
    if (job.stopRequested()) return;
    std::fill(&ink[size_t(b0) * size_t(width)], &ink[size_t(b0) * size_t(width)] + size_t(b1 - b0) * size_t(width),
              uint8_t(0));
    auto raise = [&](int64_t x, int64_t y, int64_t v) {
      if (x < 0 || y < b0 || x >= width || y >= b1 || v <= 0) return;
      uint8_t& d = ink[size_t(y) * size_t(width) + size_t(x)];
      if (v > d) d = uint8_t(std::min<int64_t>(v, 255));
    };
    const int yFrom = int(std::max<int64_t>(0, b0 - reach)), yTo = int(std::min<int64_t>(height, b1 + reach));
    for (int y = yFrom; y < yTo; ++y) {
      // Thick pens take long over a band: its rows count as they are passed.
      if (y >= b0 && y < b1 && (y - b0) % 8 == 7) rowsInked.add(8);
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        if (cls[i] != kContour) continue;
        const int64_t m = thin[i];
        const int64_t sv = std::min<int64_t>(255, int64_t(contours) / 5 + m * 150 / std::max(high, 1) + 30);
        int64_t rho = t;
        if (t > 0 && m > 0) {
          int64_t sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
              const size_t n = size_t(ny) * size_t(width) + size_t(nx);
              sum += std::abs(int64_t(gxs[n]) - gxs[i]) + std::abs(int64_t(gys[n]) - gys[i]);
            }
          const double ratio = double(sum) / double(std::max<int64_t>(9 * m, 1));
          if (ratio > 0.35 && ratio < 1.5)
            rho = std::min(t + rtl::roundHalfEven((ratio - 0.35) * double(t) * 1.5), tmax);
        }
        if (rho <= 0) {
          // A thin pen: the pixel, its sides a little lighter, its corners lighter still.
          raise(x, y, sv);
          const int64_t side = rtl::roundHalfEven(0.65 * double(sv)), corner = rtl::roundHalfEven(0.3 * double(sv));
          raise(x - 1, y, side), raise(x + 1, y, side), raise(x, y - 1, side), raise(x, y + 1, side);
          raise(x - 1, y - 1, corner), raise(x + 1, y - 1, corner), raise(x - 1, y + 1, corner),
              raise(x + 1, y + 1, corner);
        } else {
          const int64_t radius = rho + 1;
          const double* c = cover[size_t(radius)].data();
          for (int64_t dy = -radius; dy <= radius; ++dy) {
            if (y + dy < b0 || y + dy >= b1) continue;
            for (int64_t dx = -radius; dx <= radius; ++dx) {
              const double w = c[size_t(dy + radius) * size_t(2 * radius + 1) + size_t(dx + radius)];
              if (w > 0) raise(x + dx, y + dy, rtl::roundHalfEven(double(sv) * w));
            }
          }
        }
      }
    }
  });
  a.report.checkpoint();
}

}  // namespace

void applyComicPrint(const engine::EffectRun& a) {
  const gfx::ImageRef& src = a.source;
  const int width = src->width(), height = src->height();
  if (width < 2 || height < 2) throw engine::NothingToDo();
  a.report.checkpoint();
  const Settings s(a);
  const size_t pixels = size_t(width) * size_t(height);

  PixelArray<uint8_t> alpha(pixels);
  forRows(a, height, [&](int y) {
    const uint32_t* row = src->row(y);
    uint8_t* out = &alpha[size_t(y) * size_t(width)];
    for (int x = 0; x < width; ++x) out[x] = gfx::alphaOf(row[x]);
  });
  a.report.step(kAlphaDone);

  const gfx::ImageRef color = colorInput(src, s);
  if (!color) throw std::bad_alloc();
  a.report.step(kColorDone);

  Plates plates;
  for (auto& p : plates) p = PixelArray<uint8_t>(pixels);
  separateInks(a, *color, s, plates);
  a.report.step(kInksDone);

  // White paper and one layer raster reused for every plate, stacked by multiplying.
  auto composite = gfx::Surface::make(width, height);
  auto layer = gfx::Surface::make(width, height);
  if (!composite || !layer) throw std::bad_alloc();
  gfx::Canvas(*composite).clear(0xFFFFFFFFu);
  gfx::Paint multiply;
  multiply.blend = gfx::Blend::Multiply;

  for (int j = 0; j < 4; ++j) {
    const int plate = kDrawOrder[size_t(j)];
    if (s.intensity < 0.1f && plate != 3) continue;
    printPlateScreen(a, s, plate, j, plates[size_t(plate)], alpha, *layer);
    const gfx::ImageRef printed = layer->snapshot();
    if (!printed) throw std::bad_alloc();  // a plate left out would print another picture
    a.report.checkpoint();                 // before the multiplying, which takes a large picture long
    gfx::Canvas(*composite).drawImage(printed, 0, 0, gfx::Sampling::nearest(), &multiply);
    a.report.step(kPlatesFrom + kPlateSpan * (j + 1));
    showComposite(a, *composite);
  }

  // Softening of the dot edges.
  {
    const gfx::ImageRef snap = composite->snapshot();
    const gfx::ImageRef softened = snap ? gfx::blur(*snap, 0.4f, 0.4f, gfx::Tile::Clamp) : nullptr;
    auto next = gfx::Surface::make(width, height);
    if (!softened || !next) throw std::bad_alloc();
    gfx::Canvas(*next).drawImage(softened, 0, 0, gfx::Sampling::nearest());
    composite = std::move(next);
  }
  a.report.step(kSoftened);

  if (s.contours > 0) {
    PixelArray<uint8_t> ink;
    inkContours(a, s, ink);
    if (!ink.empty()) {
      forRows(a, height, [&](int y) {
        uint32_t* row = composite->row(y);
        const size_t base = size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
          const uint32_t n = ink[base + size_t(x)];
          if (n == 0 || alpha[base + size_t(x)] == 0) continue;
          const uint32_t p = row[x];
          row[x] = gfx::argb(gfx::alphaOf(p), chan(p, 16) * (255 - n) / 255, chan(p, 8) * (255 - n) / 255,
                             chan(p, 0) * (255 - n) / 255);
        }
      });
    }
    a.report.step(*a.dest, kContoursLaid);
  }
  a.report.checkpoint();

  // The print takes the source's transparency, stored premultiplied.
  auto out = gfx::PixelBuffer::allocate(width, height, false);
  if (!out) throw std::bad_alloc();
  forRows(a, height, [&](int y) {
    const uint32_t* row = composite->row(y);
    uint32_t* o = out->row(y);
    const uint8_t* al = &alpha[size_t(y) * size_t(width)];
    for (int x = 0; x < width; ++x) {
      const uint32_t av = al[x], p = row[x];
      if (av == 0) o[x] = 0;
      else if (av == 255) o[x] = p;
      else o[x] = gfx::argb(av, chan(p, 16) * av / 255, chan(p, 8) * av / 255, chan(p, 0) * av / 255);
    }
  });
  a.report.step(kAlphaLaid);
  const gfx::ImageRef result = gfx::Image::adopt(std::move(*out));
  if (!result) throw std::bad_alloc();
  gfx::Canvas canvas(*a.dest);
  canvas.clear(0);
  canvas.drawImage(result, 0, 0, gfx::Sampling::nearest());
}

}  // namespace effects
