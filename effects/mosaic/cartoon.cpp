// Cartoon: edge-preserving smoothing plus a colour boost for the flat areas, then ink lines from a
// gradient detector (thinning, local-contrast hysteresis, minimum chain length) whose thickness grows
// where the gradient direction is incoherent, composed over a cleared canvas or the current result.
#include "effects/mosaic/cartoon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "engine/image_ops.h"
#include "engine/similarity_smooth.h"
#include "gfx/color.h"
#include "gfx/filters.h"
#include "gfx/pixel.h"
#include "gfx/pixel_table.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"

namespace effects {
namespace {
enum class Slider { Smoothing, EdgeDetail, EdgeDarkness, ColorIntensity, EdgeThickness };
}  // namespace

const engine::EffectDescriptor kCartoonEffect = {
    .number = 501,
    .name = "Cartoon",
    .scriptId = "Cartoon",
    .listText = "Cartoon",
    .group = engine::EffectGroup::Stylize,
    .sliders = engine::namedSliders<Slider>({{Slider::Smoothing, {"smoothing", 30}},
                                             {Slider::EdgeDetail, {"edge detail", 55}},
                                             {Slider::EdgeDarkness, {"edge darkness", 85}},
                                             {Slider::ColorIntensity, {"color intensity", 40}},
                                             {Slider::EdgeThickness, {"edge thickness", 20}}}),
    .options = {.eraseBackground = true},
    .routine = applyCartoon,
    .translatedName = false,  // every language keeps this name
    .clampsSliders = true,    // beyond the sliders' range the smoothing radius and passes would explode
    .workingMemory = 6,
};

namespace cartoon {

std::atomic<bool (*)(size_t bytes)> allocationGate{nullptr};

Settings::Settings(const engine::EffectRun& a, int w, int h) {
  const int smoothing = a.slider(Slider::Smoothing), detail = a.slider(Slider::EdgeDetail);
  smoothRadius = int(rtl::roundHalfEven(smoothing * 0.1)) + 5;
  smoothPasses = int(rtl::roundHalfEven(smoothing * 0.05)) + 3;
  if (a.preview) {
    smoothRadius = std::min(smoothRadius, 6);
    smoothPasses = std::min(smoothPasses, 2);
  }
  rangeSigma = float(smoothing * 0.8 + 40);
  preBlurSigma = float(smoothing * 0.018 + 0.8);
  satBoost = float(a.slider(Slider::ColorIntensity) * 0.014 + 1);
  lumiBoost = float(a.slider(Slider::EdgeDarkness) * 0.0016 + 1);
  highThreshold = detail <= 50 ? int(rtl::roundHalfEven(800.0 - 12.0 * detail))
                               : std::max(20, int(rtl::roundHalfEven(200.0 - (detail - 50) * 3.6)));
  lowThreshold = highThreshold * 3 / 10;
  localFactor = float(3.5 - detail * 0.02);
  weakFactor = float(double(localFactor) * 0.5);
  const int side = std::min(w, h);
  minChainLength = std::max(4, side / 300);
  windowRadius = std::clamp(side / 120, 6, 14);
  baseThickness = int(rtl::roundHalfEven(a.slider(Slider::EdgeThickness) * 0.05));
  maxThickness = baseThickness + std::max(1, baseThickness / 2);
}

void linkEdgeChains(std::vector<uint8_t>& cls, int w, int h, int minChainLength) {
  const size_t n = size_t(w) * size_t(h);
  if (w < 1 || h < 1 || cls.size() < n) return;
  // Each pixel is pushed at most once (marked when pushed), so w x h entries always suffice; they
  // grow only as far as the longest chain needs.
  std::vector<size_t> stack, chain;
  for (size_t start = 0; start < n; ++start) {
    if (cls[start] != StrongEdge) continue;
    stack.clear();
    chain.clear();
    stack.push_back(start);
    cls[start] = ReachedEdge;
    while (!stack.empty()) {
      const size_t p = stack.back();
      stack.pop_back();
      chain.push_back(p);
      const int x = int(p % size_t(w)), y = int(p / size_t(w));
      for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= h) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= w) continue;
          const size_t q = size_t(ny) * size_t(w) + size_t(nx);
          if (cls[q] == WeakEdge || cls[q] == StrongEdge) {
            cls[q] = ReachedEdge;
            stack.push_back(q);
          }
        }
      }
    }
    const uint8_t mark = chain.size() < size_t(std::max(minChainLength, 0)) ? NoEdge : AcceptedEdge;
    for (size_t p : chain) cls[p] = mark;
  }
}

}  // namespace cartoon

namespace {

using cartoon::Settings;

// Every working buffer passes the test hook first; a refused or failed one ends the run by bad_alloc.
void admit(size_t bytes) {
  if (auto gate = cartoon::allocationGate.load(); gate && !gate(bytes)) throw std::bad_alloc();
}

template <class T>
std::vector<T> buffer(size_t count) {
  admit(count * sizeof(T));
  return std::vector<T>(count);
}

// A per-pixel table left uninitialised: its users fill it in parallel, which also spreads the cost
// of first touching its pages over the workers.
template <class T>
gfx::PixelTable<T> table(size_t count) {
  admit(count * sizeof(T));
  gfx::PixelTable<T> t;
  if (!t.allocate(count)) throw std::bad_alloc();
  return t;
}

template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

template <class T>
void release(gfx::PixelTable<T>& t) {
  t = gfx::PixelTable<T>();
}

gfx::ImageRef blurred(const gfx::Image& src, float sigma) {
  admit(size_t(src.width()) * size_t(src.height()) * 4);
  gfx::ImageRef out = gfx::blur(src, sigma, sigma, gfx::Tile::Clamp);
  if (!out) throw std::bad_alloc();
  return out;
}

struct Grad {
  int16_t gx, gy;
};

// What the steps of one run share.
struct Run {
  Run(const engine::EffectRun& args, const engine::EffectContext& context, int width, int height)
      : a(args), ctx(context), w(width), h(height), n(size_t(width) * size_t(height)), s(args, width, height) {}
  const engine::EffectRun& a;
  const engine::EffectContext& ctx;
  const int w, h;
  const size_t n;
  const Settings s;
  bool doClear = true;                     // erase mode
  gfx::PixelTable<uint32_t> smoothed;      // the working colour picture that becomes the result
  gfx::PixelTable<uint32_t> smoothedCopy;  // smoothed before the boost (keep mode with colour only)
  std::vector<uint32_t> canvas;            // the picture painted over (keep mode)
  bool canvasLoaded = false;
  gfx::PixelTable<uint16_t> mag, nms;
  gfx::PixelTable<Grad> grad;
  std::vector<uint8_t> edgeClass;
  gfx::PixelTable<uint8_t> ink;

  bool isFinal() const { return !a.preview; }
  const uint32_t* srcRow(int y) const { return a.source->row(y); }
  void forRows(int y0, int y1, const std::function<void(int)>& body) const {
    if (y1 <= y0) return;
    rtl::parallelFor(y0, y1, 8, ctx.job, [&](const rtl::JobContext&, int lo, int hi) {
      for (int y = lo; y < hi; ++y) body(y);
    });
  }
  // Whole runs of rows at a time, for bodies that carry state from one row to the next.
  void forBands(int y0, int y1, const std::function<void(int, int)>& body) const {
    if (y1 <= y0) return;
    rtl::parallelFor(y0, y1, 32, ctx.job, [&](const rtl::JobContext&, int lo, int hi) { body(lo, hi); });
  }
  template <class T>
  void fillZero(gfx::PixelTable<T>& t) const {
    forRows(0, h, [&](int y) { std::fill_n(t.data() + size_t(y) * size_t(w), w, T{}); });
  }
};

inline int alphaOf(uint32_t p) { return gfx::alphaOf(p); }
inline int redOf(uint32_t p) { return gfx::redOf(p); }
inline int greenOf(uint32_t p) { return gfx::greenOf(p); }
inline int blueOf(uint32_t p) { return gfx::blueOf(p); }
inline uint32_t pack(int a, int r, int g, int b) {
  return gfx::argb(uint32_t(a), uint32_t(r), uint32_t(g), uint32_t(b));
}
// Straight colour of a premultiplied channel; a transparent pixel counts as black.
inline int unpremul(int c, int a) { return a == 0 ? 0 : a == 255 ? c : engine::clampByte(c * 255 / a); }

// A picture too small for the effect leaves the document as it is: a final run hands back the
// current result it would have painted over (when it fits), else the picture itself.
void handBackUnchanged(const engine::EffectRun& a) {
  const gfx::ImageRef& cur = a.ctx->inputs.canvas;
  const bool useCanvas = !a.preview && cur && cur->width() == a.dest->width() && cur->height() == a.dest->height();
  const gfx::Image& keep = useCanvas ? *cur : *a.source;
  for (int y = 0; y < a.dest->height(); ++y) std::fill_n(a.dest->row(y), a.dest->width(), 0u);
  const int cw = std::min(keep.width(), a.dest->width()), ch = std::min(keep.height(), a.dest->height());
  for (int y = 0; y < ch; ++y) std::copy_n(keep.row(y), cw, a.dest->row(y));
}

// Keep mode paints over the current result captured when the run started, when it has the picture's size.
void loadCanvas(Run& r) {
  r.doClear = r.a.preview || r.ctx.inputs.eraseBackground;
  if (r.doClear) return;
  r.canvas = buffer<uint32_t>(r.n);
  const gfx::ImageRef& cur = r.ctx.inputs.canvas;
  if (cur && cur->width() == r.w && cur->height() == r.h)
    r.canvasLoaded = cur->readPixels(r.canvas.data(), size_t(r.w) * 4, gfx::PixelLayout::BGRA_Premul);
}

// The smoothing weighs colour differences. On premultiplied values a half-transparent area would look
// half as contrasted and be smoothed far more than the same picture opaque, so partly transparent
// pixels are smoothed as their straight colour, made opaque, and get their alpha back afterwards.
// Clear pixels stay clear (the smoothing leaves them out). Returns the alphas, or nothing when no pixel
// is partly transparent (the picture is smoothed as it is).
std::vector<uint8_t> makePartialAlphaOpaque(Run& r, gfx::Surface& surf) {
  bool partial = false;
  for (int y = 0; y < r.h && !partial; ++y)
    partial = std::any_of(surf.row(y), surf.row(y) + r.w,
                          [](uint32_t p) { return alphaOf(p) != 0 && alphaOf(p) != 255; });
  if (!partial) return {};
  std::vector<uint8_t> alpha = buffer<uint8_t>(r.n);
  r.forRows(0, r.h, [&](int y) {
    uint32_t* row = surf.row(y);
    uint8_t* al = alpha.data() + size_t(y) * size_t(r.w);
    for (int x = 0; x < r.w; ++x) {
      const unsigned a = alphaOf(row[x]);
      al[x] = uint8_t(a);
      if (a != 0 && a != 255) row[x] = 0xFF000000u | (gfx::unpremultiply(row[x]) & 0x00FFFFFFu);
    }
  });
  return alpha;
}

void restorePartialAlpha(const Run& r, const std::vector<uint8_t>& alpha, const gfx::Surface& from, gfx::Surface& to) {
  r.forRows(0, r.h, [&](int y) {
    const uint32_t* in = from.row(y);
    uint32_t* out = to.row(y);
    const uint8_t* al = alpha.data() + size_t(y) * size_t(r.w);
    for (int x = 0; x < r.w; ++x) {
      const unsigned a = al[x];
      out[x] = a == 0 || a == 255 ? in[x] : gfx::premultiply(gfx::withAlpha(in[x], a));
    }
  });
}

void smoothColors(Run& r) {
  if (r.a.slider(Slider::ColorIntensity) == 0) {
    r.smoothed = table<uint32_t>(r.n);  // stays transparent: the ink step paints white paper
    r.fillZero(r.smoothed);
    return;
  }
  std::unique_ptr<gfx::Surface> surf;
  {
    const gfx::ImageRef pre = blurred(*r.a.source, r.s.preBlurSigma);
    admit(r.n * 4);
    surf = gfx::Surface::makeFrom(*pre);
    if (!surf) throw std::bad_alloc();
  }
  const std::vector<uint8_t> alpha = makePartialAlphaOpaque(r, *surf);
  gfx::Surface* report = surf.get();
  // A preview shows the smoothing as it goes, with the picture's own alpha.
  std::unique_ptr<gfx::Surface> shown;
  if (r.a.preview && !alpha.empty()) {
    admit(r.n * 4);
    shown = gfx::Surface::make(r.w, r.h);
    if (!shown) throw std::bad_alloc();
  }
  const engine::SimilaritySmoothing smoothing = {.radius = r.s.smoothRadius,
                                                 .passes = r.s.smoothPasses,
                                                 .rangeWeights = true,
                                                 .spatialSigma = 1.5f,
                                                 .rangeSigma = r.s.rangeSigma};
  engine::similaritySmoothSurface(surf.get(), smoothing, [&r, &alpha, &shown, report](float fraction) {
    const gfx::Surface* picture = report;
    if (shown) {
      restorePartialAlpha(r, alpha, *report, *shown);
      picture = shown.get();
    }
    r.a.report.step(*picture, int(rtl::roundHalfEven(fraction * 48.0)) + 10);
  });
  if (!alpha.empty()) restorePartialAlpha(r, alpha, *surf, *surf);
  shown.reset();
  r.a.report.step(*surf, 62);

  r.smoothed = table<uint32_t>(r.n);
  if (!r.doClear) r.smoothedCopy = table<uint32_t>(r.n);
  r.forRows(0, r.h, [&](int y) {
    const size_t o = size_t(y) * size_t(r.w);
    std::copy_n(surf->row(y), r.w, r.smoothed.data() + o);
    if (!r.doClear) std::copy_n(surf->row(y), r.w, r.smoothedCopy.data() + o);
  });
  if (r.isFinal()) {
    admit(r.n * 4);
    const gfx::ImageRef snap = surf->snapshot();
    if (!snap) throw std::bad_alloc();
    surf.reset();
    // The smoothed colours are the shown result while the lines are found.
    r.a.report.showPartial(snap, -1);
  }
}

// Livelier colours: saturation pushed away from the grey mean, then brightness raised.
void boostColors(Run& r) {
  if (r.a.slider(Slider::ColorIntensity) == 0) return;
  const double sat = r.s.satBoost, lumi = r.s.lumiBoost;
  r.forRows(0, r.h, [&](int y) {
    uint32_t* row = r.smoothed.data() + size_t(y) * size_t(r.w);
    for (int x = 0; x < r.w; ++x) {
      const uint32_t px = row[x];
      const int a = alphaOf(px);
      if (a == 0) continue;
      int c[3] = {unpremul(redOf(px), a), unpremul(greenOf(px), a), unpremul(blueOf(px), a)};
      const int mean = (c[0] + c[1] + c[2]) / 3;
      for (int& v : c) {
        v = engine::clampByte(int(rtl::roundHalfEven(mean + (v - mean) * sat)));
        v = engine::clampByte(int(rtl::roundHalfEven(v * lumi)));
        if (a < 255) v = v * a / 255;
      }
      row[x] = pack(a, c[0], c[1], c[2]);
    }
  });
}

// Luma of the lightly blurred photo, then Sobel gradients; the outermost rows and columns stay 0.
void findGradients(Run& r) {
  gfx::PixelTable<uint8_t> luma = table<uint8_t>(r.n);
  {
    const gfx::ImageRef soft = blurred(*r.a.source, 1.0f);
    r.forRows(0, r.h, [&](int y) {
      const uint32_t* row = soft->row(y);
      uint8_t* out = luma.data() + size_t(y) * size_t(r.w);
      for (int x = 0; x < r.w; ++x) {
        const uint32_t px = row[x];
        const int a = alphaOf(px);
        if (a == 0) {
          out[x] = 0;
        } else if (a == 255) {
          out[x] = uint8_t(gfx::lumaPerMilleTruncated(px));
        } else {
          auto straight = [a](int c) { return std::min(255.0, c * 255.0 / a); };
          out[x] = engine::clampByte(int(
              rtl::roundHalfEven(gfx::lumaRec601(straight(redOf(px)), straight(greenOf(px)), straight(blueOf(px))))));
        }
      }
    });
  }
  r.mag = table<uint16_t>(r.n);
  r.grad = table<Grad>(r.n);
  const size_t w = size_t(r.w);
  r.forRows(0, r.h, [&](int y) {
    uint16_t* mag = r.mag.data() + size_t(y) * w;
    Grad* grad = r.grad.data() + size_t(y) * w;
    if (y == 0 || y == r.h - 1) {
      std::fill_n(mag, w, uint16_t(0));
      std::fill_n(grad, w, Grad{0, 0});
      return;
    }
    mag[0] = mag[w - 1] = 0;
    grad[0] = grad[w - 1] = Grad{0, 0};
    const uint8_t* up = luma.data() + size_t(y - 1) * w;
    const uint8_t* mid = up + w;
    const uint8_t* dn = mid + w;
    for (size_t x = 1; x + 1 < w; ++x) {
      const int gx = (up[x + 1] + 2 * mid[x + 1] + dn[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + dn[x - 1]);
      const int gy = (dn[x - 1] + 2 * dn[x] + dn[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      r.mag[size_t(y) * w + x] = uint16_t(std::abs(gx) + std::abs(gy));
      r.grad[size_t(y) * w + x] = {int16_t(gx), int16_t(gy)};
    }
  });
}

// Keeps a magnitude only where it is a maximum across the edge (ties keep).
void thinEdges(Run& r) {
  r.nms = table<uint16_t>(r.n);
  const int w = r.w;
  const int low = r.s.lowThreshold;
  r.forRows(0, r.h, [&](int y) {
    std::fill_n(r.nms.data() + size_t(y) * size_t(w), w, uint16_t(0));
    if (y == 0 || y == r.h - 1) return;
    for (int x = 1; x < w - 1; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const int m = r.mag[i];
      if (m < low) continue;
      const int gx = r.grad[i].gx, gy = r.grad[i].gy;
      const int ax = std::abs(gx), ay = std::abs(gy);
      ptrdiff_t step;  // offset of one neighbour; the other is the opposite one
      if (ax == 0) {
        step = w;
      } else {
        const int ratio = ay * 1000 / ax;
        if (ay == 0 || ratio <= 413) step = 1;
        else if (ratio >= 2415) step = w;
        else if (gx * gy > 0) step = w + 1;
        else step = w - 1;
      }
      if (m >= r.mag[i - step] && m >= r.mag[i + step]) r.nms[i] = uint16_t(m);
    }
  });
}

// Strong and weak line pixels, each measured against the mean magnitude of its neighbourhood. The
// window sums come from running column sums over each band of rows: the same integer sums a summed-area
// table gives, without a sequential pass over the picture.
void classifyEdges(Run& r) {
  r.edgeClass = buffer<uint8_t>(r.n);
  const int radius = r.s.windowRadius;
  const double local = r.s.localFactor, weak = r.s.weakFactor;
  const int high = r.s.highThreshold, low = r.s.lowThreshold;
  const size_t w = size_t(r.w);
  admit(w * sizeof(int64_t) * size_t(rtl::workerCount() + 1));
  r.forBands(0, r.h, [&](int lo, int hi) {
    std::vector<int64_t> column(w, 0);                     // sums of the window's rows, per column
    int top = std::max(0, lo - radius), bottom = top - 1;  // rows in the sums
    for (int y = lo; y < hi; ++y) {
      const int y0 = std::max(0, y - radius), y1 = std::min(r.h - 1, y + radius);
      for (; bottom < y1; ++bottom) {
        const uint16_t* m = r.mag.data() + size_t(bottom + 1) * w;
        for (size_t x = 0; x < w; ++x) column[x] += m[x];
      }
      for (; top < y0; ++top) {
        const uint16_t* m = r.mag.data() + size_t(top) * w;
        for (size_t x = 0; x < w; ++x) column[x] -= m[x];
      }
      const uint16_t* nms = r.nms.data() + size_t(y) * w;
      uint8_t* cls = r.edgeClass.data() + size_t(y) * w;
      int64_t sum = 0;  // of columns x0 .. x1 of the current pixel's window
      int x0 = 0, x1 = -1;
      for (int x = 0; x < r.w; ++x) {
        const int v = nms[x];
        if (v == 0) continue;
        const int wx0 = std::max(0, x - radius), wx1 = std::min(r.w - 1, x + radius);
        if (wx0 > x1 || wx1 < x0) {
          sum = 0;
          x0 = wx0;
          x1 = wx0 - 1;
        }
        for (; x1 < wx1; ++x1) sum += column[size_t(x1 + 1)];
        for (; x0 < wx0; ++x0) sum -= column[size_t(x0)];
        const int64_t mean = sum / (int64_t(x1 - x0 + 1) * int64_t(y1 - y0 + 1));
        if (v >= high && v >= rtl::roundHalfEven(double(mean) * local)) cls[x] = cartoon::StrongEdge;
        else if (v >= low && v >= rtl::roundHalfEven(double(mean) * weak)) cls[x] = cartoon::WeakEdge;
      }
    }
  });
  release(r.mag);
}

// Ink strength of every accepted line pixel: darker for stronger edges, thicker where the gradient
// direction around it is incoherent (corners, texture), with a soft rim. Each line pixel's darkness
// and thickness are worked out first; then its disc is laid in bands of rows on the workers. A pixel
// keeps the darkest ink any disc gives it, whatever order the discs come in, so the bands may split
// a disc between them.
void drawInk(Run& r) {
  r.ink = table<uint8_t>(r.n);
  r.fillZero(r.ink);
  const int w = r.w, h = r.h;
  const int detail = r.a.slider(Slider::EdgeDetail), edgeDarkness = r.a.slider(Slider::EdgeDarkness);
  const int high = std::max(1, r.s.highThreshold);
  const int base = r.s.baseThickness;
  // Each line pixel's strength becomes its line: thickness in the high byte, darkness (never 0) in
  // the low one; 0 where no ink goes. A pixel reads only its own strength, so it is replaced in place.
  uint16_t* line = r.nms.data();
  r.forRows(0, h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const int strength = line[i];
      line[i] = 0;
      if (r.edgeClass[i] != cartoon::AcceptedEdge) continue;
      const int darkness = int(std::min<int64_t>(
          255, rtl::roundHalfEven(double((detail / 5) + (strength * 175 / high) + 20) * edgeDarkness / 100.0)));
      if (darkness <= 0) continue;
      int thickness = base;
      if (base > 0 && strength > 0) {
        const Grad g = r.grad[i];
        int64_t gradientDiff = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const Grad q = r.grad[size_t(ny) * size_t(w) + size_t(nx)];
            gradientDiff += std::abs(q.gx - g.gx) + std::abs(q.gy - g.gy);
          }
        const float coherence = float(double(gradientDiff) / double(std::max(1, 9 * strength)));
        if (coherence > 0.35f && coherence < 1.5f)
          thickness = std::min(r.s.maxThickness,
                               base + int(rtl::roundHalfEven((double(coherence) - 0.35) * base * 1.5)));
      }
      line[i] = uint16_t(thickness << 8 | darkness);
    }
  });
  release(r.grad);
  release(r.edgeClass);

  // Coverage of each offset of the disc of every thickness up to the largest.
  const int reach = r.s.maxThickness + 1;
  const int span = 2 * reach + 1;
  std::vector<float> cover(size_t(r.s.maxThickness + 1) * size_t(span) * size_t(span), -1.0f);
  for (int thickness = 1; thickness <= r.s.maxThickness; ++thickness)
    for (int dy = -(thickness + 1); dy <= thickness + 1; ++dy)
      for (int dx = -(thickness + 1); dx <= thickness + 1; ++dx) {
        const float d = float(std::sqrt(double(dx * dx + dy * dy)));
        if (d <= float(thickness + 1))
          cover[(size_t(thickness) * span + size_t(dy + reach)) * span + size_t(dx + reach)] = std::clamp(
              float(thickness + 1) - d, 0.0f, 1.0f);
      }
  // The ink of rows y0 .. y1 - 1, from the lines within reach of them.
  const auto layBand = [&](int y0, int y1) {
    const auto mark = [&](int x, int y, int v) {
      if (y < y0 || y >= y1) return;
      uint8_t& k = r.ink[size_t(y) * size_t(w) + size_t(x)];
      if (v > k) k = uint8_t(v);
    };
    for (int y = std::max(0, y0 - reach); y < std::min(h, y1 + reach); ++y)
      for (int x = 0; x < w; ++x) {
        const int spec = line[size_t(y) * size_t(w) + size_t(x)];
        if (spec == 0) continue;
        const int darkness = spec & 0xFF, thickness = spec >> 8;
        if (thickness == 0) {
          mark(x, y, darkness);
          const int edge = int(rtl::roundHalfEven(darkness * 0.65)), corner = int(rtl::roundHalfEven(darkness * 0.3));
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              mark(nx, ny, dx != 0 && dy != 0 ? corner : edge);
            }
          continue;
        }
        for (int dy = -(thickness + 1); dy <= thickness + 1; ++dy) {
          const int ny = y + dy;
          if (ny < y0 || ny >= y1) continue;
          const float* c = &cover[(size_t(thickness) * span + size_t(dy + reach)) * span + size_t(reach)];
          for (int dx = -(thickness + 1); dx <= thickness + 1; ++dx) {
            const int nx = x + dx;
            if (nx < 0 || nx >= w || c[dx] < 0) continue;
            mark(nx, ny, int(rtl::roundHalfEven(darkness * double(c[dx]))));
          }
        }
      }
  };
  // Thick lines on a large photo take seconds: the rows go in a few groups, with progress and a look
  // for a cancel between them.
  constexpr int kGroups = 8;
  for (int g = 0; g < kGroups; ++g) {
    r.forBands(int(int64_t(h) * g / kGroups), int(int64_t(h) * (g + 1) / kGroups), layBand);
    r.a.report.step(87 + 7.0 * (g + 1) / kGroups);
  }
  release(r.nms);
}

// Ink darkens the colours; without colour it is grey on white paper. Only where the photo is not clear.
void inkIntoColor(Run& r) {
  const bool color = r.a.slider(Slider::ColorIntensity) != 0;
  r.forRows(0, r.h, [&](int y) {
    const uint32_t* src = r.srcRow(y);
    const size_t o = size_t(y) * size_t(r.w);
    for (int x = 0; x < r.w; ++x) {
      const int a = alphaOf(src[x]);
      if (a == 0) continue;
      const int k = r.ink[o + size_t(x)];
      uint32_t& px = r.smoothed[o + size_t(x)];
      if (color) {
        if (k > 0)
          px = pack(alphaOf(px), redOf(px) * (255 - k) / 255, greenOf(px) * (255 - k) / 255,
                    blueOf(px) * (255 - k) / 255);
      } else {
        const int g = (255 - k) * a / 255;
        px = pack(a, g, g, g);
      }
    }
  });
}

inline int distance2(uint32_t p, int r, int g, int b) {
  const int a = alphaOf(p);
  const int dr = unpremul(redOf(p), a) - r, dg = unpremul(greenOf(p), a) - g, db = unpremul(blueOf(p), a) - b;
  return dr * dr + dg * dg + db * db;
}

// Keep mode: line pixels always take the new colour; others only when the unboosted smoothing is
// strictly closer to the photo than what the canvas holds there.
void composeOverCanvas(Run& r) {
  if (!r.canvasLoaded) std::fill(r.canvas.begin(), r.canvas.end(), 0u);
  r.forRows(0, r.h, [&](int y) {
    const uint32_t* src = r.srcRow(y);
    const size_t o = size_t(y) * size_t(r.w);
    for (int x = 0; x < r.w; ++x) {
      const size_t i = o + size_t(x);
      const uint32_t s = src[x];
      const int a = alphaOf(s);
      if (a == 0) continue;
      if (r.ink[i] > 0) {
        r.canvas[i] = r.smoothed[i];
      } else if (r.smoothedCopy.data()) {
        const int sr = unpremul(redOf(s), a), sg = unpremul(greenOf(s), a), sb = unpremul(blueOf(s), a);
        if (distance2(r.smoothedCopy[i], sr, sg, sb) < distance2(r.canvas[i], sr, sg, sb)) r.canvas[i] = r.smoothed[i];
      }
    }
  });
}

void runCartoon(Run& r) {
  r.a.report.step(5);
  r.a.report.step(8);
  loadCanvas(r);

  smoothColors(r);
  boostColors(r);
  r.a.report.step(67);

  findGradients(r);
  r.a.report.step(76);
  thinEdges(r);
  classifyEdges(r);
  cartoon::linkEdgeChains(r.edgeClass, r.w, r.h, r.s.minChainLength);
  r.a.report.step(87);
  drawInk(r);
  inkIntoColor(r);
  r.a.report.step(94);

  // The destination is written only now, when nothing can fail any more.
  const uint32_t* out = r.smoothed.data();
  if (!r.doClear) {
    composeOverCanvas(r);
    out = r.canvas.data();
  }
  r.a.dest->writePixels(out, size_t(r.w) * 4, gfx::PixelLayout::BGRA_Premul, 0, 0, r.w, r.h);
  r.a.dest->flush();
  r.a.report.step(100);
}

}  // namespace

void applyCartoon(const engine::EffectRun& a) {
  const int w = a.source->width(), h = a.source->height();
  a.report.checkpoint();
  if (w < 2 || h < 2) {
    handBackUnchanged(a);
    return;
  }
  Run r(a, *a.ctx, w, h);
  runCartoon(r);
}

}  // namespace effects
