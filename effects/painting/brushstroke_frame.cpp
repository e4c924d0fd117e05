// The brush-stroke frame: a border of one colour around the picture, its seam painted with tinted
// stamps placed by random hill climbing, each side in its own strip that fades over the picture.
#include "effects/painting/brushstroke_frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "effects/painting/brush_orientation.h"
#include "engine/asset_repository.h"
#include "engine/run_reporter.h"
#include "gfx/canvas.h"
#include "gfx/pixel.h"
#include "gfx/pixel_buffer.h"
#include "gfx/resample.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kGrid = 10;  // the difference measure samples every tenth pixel in both directions

using ProgressFn = std::function<void(int)>;

// --- The difference measure -------------------------------------------------------------------

inline int64_t pixelDifference(uint32_t p, uint32_t q) {
  const int dr = gfx::redOf(p) - gfx::redOf(q);
  const int dg = gfx::greenOf(p) - gfx::greenOf(q);
  const int db = gfx::blueOf(p) - gfx::blueOf(q);
  return int64_t(dr * dr + dg * dg + db * db);
}

// The measure's share of the grid points inside [x0, x1) x [y0, y1) (x0, y0 >= 0). Whole numbers, so
// a total kept up to date box by box equals the total measured afresh.
template <class RowsA, class RowsB>
int64_t gridDifference(const RowsA& a, const RowsB& b, int x0, int y0, int x1, int y1) {
  int64_t sum = 0;
  const int gx0 = (x0 + kGrid - 1) / kGrid * kGrid;
  for (int y = (y0 + kGrid - 1) / kGrid * kGrid; y < y1; y += kGrid) {
    const uint32_t* ra = a.row(y);
    const uint32_t* rb = b.row(y);
    for (int x = gx0; x < x1; x += kGrid) sum += pixelDifference(ra[x], rb[x]);
  }
  return sum;
}

// --- Stamps -------------------------------------------------------------------------------------

// A stamp with its smaller versions, each half the size of the one before: strokes are far smaller
// than a cell, and sampling the nearest version keeps thin bristles from breaking up.
struct FrameStamp {
  std::vector<gfx::ImageRef> levels;  // empty: no stamp
  float angle = 0;                    // brushOrientation of the full-size stamp
};

bool anyAlpha(const gfx::Image& img) {
  for (int y = 0; y < img.height(); ++y) {
    const uint32_t* r = img.row(y);
    for (int x = 0; x < img.width(); ++x)
      if (gfx::alphaOf(r[x])) return true;
  }
  return false;
}

// White stamps whose alpha follows the darkness of the atlas cells: paper becomes transparent and
// marks opaque well before they are black. Cells that do not lie wholly inside the atlas, and cells
// without a mark, give no stamp.
std::vector<FrameStamp> cutFrameStamps(const gfx::ImageRef& atlas, int cellSize) {
  std::vector<FrameStamp> stamps(kFrameStampCount);
  if (!atlas || cellSize <= 0) return stamps;
  // The cells are drawn unscaled, so the whole atlas is recoloured once and the cells copied from it.
  // An atlas that cannot be cut for want of memory is no atlas without marks: that is said otherwise.
  auto whole = gfx::Surface::make(atlas->width(), atlas->height());
  if (!whole) throw std::bad_alloc();
  {
    gfx::Paint paint;
    paint.colorFilter = gfx::ColorFilter::matrix({0,        0,        0,       0, 1,  //
                                                  0,        0,        0,       0, 1,  //
                                                  0,        0,        0,       0, 1,  //
                                                  -0.7475f, -1.4675f, -0.285f, 0, 2.5f});
    gfx::Canvas(*whole).drawImage(atlas, 0, 0, gfx::Sampling::mitchell(), &paint);
  }
  const gfx::ImageRef marks = whole->snapshot();
  whole.reset();
  if (!marks) throw std::bad_alloc();
  for (int k = 0; k < kFrameStampCount; ++k) {
    const int col = k % 5, row = k / 5;
    if (int64_t(cellSize) * (col + 1) > atlas->width() || int64_t(cellSize) * (row + 1) > atlas->height()) continue;
    gfx::ImageRef stamp = marks->subset({cellSize * col, cellSize * row, cellSize, cellSize});
    if (!stamp) throw std::bad_alloc();
    if (!anyAlpha(*stamp)) continue;
    FrameStamp& s = stamps[size_t(k)];
    s.angle = brushOrientation(stamp);
    s.levels.push_back(std::move(stamp));
    while (s.levels.back()->width() > 4) {
      const gfx::Image& last = *s.levels.back();
      gfx::ImageRef half = gfx::resize(last, std::max(last.width() / 2, 1), std::max(last.height() / 2, 1),
                                       gfx::Sampling::linear());
      if (!half) throw std::bad_alloc();
      s.levels.push_back(std::move(half));
    }
  }
  return stamps;
}

bool anyStamp(const std::vector<FrameStamp>& stamps) {
  return std::any_of(stamps.begin(), stamps.end(), [](const FrameStamp& s) { return !s.levels.empty(); });
}

// The version of the stamp nearest in size to a stroke `size` pixels across.
const gfx::ImageRef& levelFor(const FrameStamp& s, float size) {
  const double lod = std::log2(double(s.levels.front()->width()) / std::max(double(size), 1e-3));
  const int level = lod <= 0 ? 0 : int(std::min<double>(std::floor(lod + 0.5), double(s.levels.size() - 1)));
  return s.levels[size_t(level)];
}

// --- Strokes ------------------------------------------------------------------------------------

struct Stroke {
  float px = 0, py = 0;  // centre, strip coordinates
  int k = 0;             // stamp
  float angle = 0;       // radians, the stamp's own orientation already taken off
  float size = 0;        // side of the drawn stamp
  gfx::Color color = 0;  // straight colour that replaces the stamp's
};

void drawStroke(gfx::Canvas& canvas, const FrameStamp& stamp, const Stroke& s) {
  if (stamp.levels.empty()) return;
  const gfx::ImageRef& img = levelFor(stamp, s.size);
  gfx::Paint paint;
  paint.antiAlias = true;
  paint.colorFilter = gfx::ColorFilter::blend(s.color, gfx::Blend::SrcIn);
  const float half = s.size / 2;
  canvas.save();
  canvas.translate(s.px, s.py);
  canvas.rotateRad(s.angle);
  canvas.drawImageRect(img, gfx::Rect::xywh(0, 0, float(img->width()), float(img->height())),
                       gfx::Rect{-half, -half, half, half}, gfx::Sampling::linear(), &paint);
  canvas.restore();
}

// The pixels a stroke may change: half the turned square's diagonal around its centre, plus the
// filter's and the edge smoothing's reach; clipped to the strip.
gfx::IRect strokeBox(const Stroke& s, int w, int h) {
  const int reach = int(std::ceil(double(s.size) * 0.7072)) + 3;
  const int cx = int(std::floor(s.px)), cy = int(std::floor(s.py));
  const int x0 = std::max(cx - reach, 0), y0 = std::max(cy - reach, 0);
  const int x1 = std::min(cx + reach + 1, w), y1 = std::min(cy + reach + 1, h);
  return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

constexpr int kDrawsPerStroke = 5;

// What the four sides share while they are painted; read-only but for the progress count.
struct Composition {
  const gfx::ImageRef& picture;
  int pictureW, pictureH;
  FrameGeometry g;
  gfx::Color border;  // straight
  const std::vector<FrameStamp>& stamps;
  const ProgressFn& progress;
  std::mutex progressMutex;
  int64_t strokesDone = 0;  // guarded by progressMutex

  // The next stroke's draws, in their fixed order: position, stamp, angle, size.
  Stroke nextStroke(const FrameStrip& strip, rtl::LegacyRandom& rng) const {
    Stroke s;
    s.px = float(rng.random() * double(strip.w));
    s.py = float(rng.random() * double(strip.h));
    const int ix = int(rtl::roundHalfEven(double(strip.x - g.border) + double(s.px)));
    const int iy = int(rtl::roundHalfEven(double(strip.y - g.border) + double(s.py)));
    // Strokes carry the picture's colour where they start over it, the border's elsewhere.
    s.color = ix >= 0 && iy >= 0 && ix < pictureW && iy < pictureH ? gfx::unpremultiply(picture->row(iy)[ix]) : border;
    s.k = int(rng.random(uint32_t(kFrameStampCount)));
    s.angle = float(double(strip.baseAngle) + (rng.random() * kPi / 6 - kPi / 12)) - stamps[size_t(s.k)].angle;
    s.size = float(double(g.brushSize) * (rng.random() * 0.15 + 0.85));
    return s;
  }

  // Every 50 strokes of a side: 10 % to 90 % over the strokes of all sides.
  void reportStroke(int64_t m) {
    if (m % 50 != 0 || m == 0 || !progress) return;
    std::lock_guard lock(progressMutex);
    strokesDone += 50;
    progress(
        int(std::min<int64_t>(10 + rtl::roundHalfEven(double(strokesDone) / double(4 * g.strokesPerSide) * 80), 90)));
  }

  // Hill climbing on one strip: every second stroke is kept only when it brings the strip closer to
  // its target; the others are kept regardless. Strokes are drawn where they land and a rejected
  // one's box is put back, so the strip is never copied.
  void paintInPlace(const FrameStrip& strip, const gfx::Surface& target, gfx::Surface& current,
                    rtl::LegacyRandom& rng) {
    gfx::Canvas canvas(current);
    int64_t now = gridDifference(target, current, 0, 0, strip.w, strip.h);
    int64_t best = now;
    std::vector<uint32_t> saved;
    for (int64_t m = 0; m < g.strokesPerSide; ++m) {
      reportStroke(m);
      const Stroke s = nextStroke(strip, rng);
      const gfx::IRect box = strokeBox(s, strip.w, strip.h);
      const bool tested = m % 2 == 0;
      if (tested) {
        saved.resize(size_t(box.w) * size_t(box.h));
        for (int y = 0; y < box.h; ++y)
          std::memcpy(saved.data() + size_t(y) * size_t(box.w), current.row(box.y + y) + box.x, size_t(box.w) * 4);
      }
      const int64_t before = gridDifference(target, current, box.x, box.y, box.right(), box.bottom());
      drawStroke(canvas, stamps[size_t(s.k)], s);
      const int64_t d = now - before + gridDifference(target, current, box.x, box.y, box.right(), box.bottom());
      if (!tested) {
        now = d;
      } else if (d < best) {
        now = best = d;
      } else {
        for (int y = 0; y < box.h; ++y)
          std::memcpy(current.row(box.y + y) + box.x, saved.data() + size_t(y) * size_t(box.w), size_t(box.w) * 4);
      }
    }
  }

  // The same climb, each stroke drawn on a fresh copy of the strip and measured over all of it.
  bool paintByCopies(const FrameStrip& strip, const gfx::Surface& target, std::unique_ptr<gfx::Surface>& current,
                     rtl::LegacyRandom& rng) {
    int64_t best = gridDifference(target, *current, 0, 0, strip.w, strip.h);
    for (int64_t m = 0; m < g.strokesPerSide; ++m) {
      reportStroke(m);
      const Stroke s = nextStroke(strip, rng);
      auto candidate = gfx::Surface::makeFrom(*current->snapshot());
      if (!candidate) return false;
      {
        gfx::Canvas canvas(*candidate);
        drawStroke(canvas, stamps[size_t(s.k)], s);
      }
      if (m % 2 == 1) {
        current = std::move(candidate);
        continue;
      }
      const int64_t d = gridDifference(target, *candidate, 0, 0, strip.w, strip.h);
      if (d < best) {
        best = d;
        current = std::move(candidate);
      }
    }
    return true;
  }

  // A strip's target: the picture where the strip overlaps it, the border colour elsewhere.
  std::unique_ptr<gfx::Surface> stripTarget(const FrameStrip& strip) const {
    auto target = gfx::Surface::make(strip.w, strip.h);
    if (!target) return nullptr;
    gfx::Canvas c(*target);
    c.clear(border);
    c.drawImage(picture, float(g.border - strip.x), float(g.border - strip.y));
    return target;
  }

  // The sides' strokes. Each side draws a fixed number of numbers, so every side gets a generator
  // of its own starting where the one before it would end: the sides are painted side by side and
  // come out as if painted one after the other. std::bad_alloc when memory ran out on any side.
  std::vector<gfx::ImageRef> paintStrips(uint32_t seed, bool copyEveryStroke) {
    std::vector<gfx::ImageRef> strips(4);
    std::atomic<bool> failed{false};
    auto paint = [&](int side, rtl::LegacyRandom& rng) {
      const FrameStrip& strip = g.strips[size_t(side)];
      auto target = stripTarget(strip);
      auto current = gfx::Surface::make(strip.w, strip.h);
      if (!target || !current) return failed.store(true);
      if (copyEveryStroke) {
        if (!paintByCopies(strip, *target, current, rng)) return failed.store(true);
      } else {
        paintInPlace(strip, *target, *current, rng);
      }
      strips[size_t(side)] = current->snapshot();
      if (!strips[size_t(side)]) failed.store(true);
    };
    if (copyEveryStroke) {
      rtl::LegacyRandom rng(seed);
      for (int side = 0; side < 4; ++side) paint(side, rng);
    } else {
      const uint64_t perSide = uint64_t(g.strokesPerSide) * kDrawsPerStroke;
      rtl::parallelFor(0, 4, 1, [&](int lo, int hi) {
        for (int side = lo; side < hi; ++side) {
          rtl::LegacyRandom rng(rtl::randSeedAfter(seed, perSide * uint64_t(side)));
          paint(side, rng);
        }
      });
    }
    if (failed.load()) throw std::bad_alloc();
    return strips;
  }

  // A painted strip laid on the border canvas, fading from full strength over the outer 70 % of its
  // thickness to a quarter at the edge that lies over the picture.
  void merge(int side, const gfx::ImageRef& painted, gfx::Canvas& borderCanvas) const {
    const FrameStrip& strip = g.strips[size_t(side)];
    gfx::Paint fade;
    fade.shader = gfx::Shader::linear(strip.from, strip.to, {0xFFFFFFFFu, 0x40FFFFFFu}, {0.7f, 1.0f});
    fade.blend = gfx::Blend::DstIn;
    const gfx::Rect r = gfx::Rect::xywh(0, 0, float(strip.w), float(strip.h));
    borderCanvas.save();
    borderCanvas.translate(float(strip.x), float(strip.y));
    borderCanvas.saveLayer(&r);
    borderCanvas.drawImage(painted, 0, 0);
    borderCanvas.drawRect(r, fade);
    borderCanvas.restore();
    borderCanvas.restore();
  }
};

struct FrameOutcome {
  gfx::ImageRef display;  // the picture with the stroked border; null when the composition ended early
  gfx::ImageRef source;   // the second picture with the plain border (when one was given)
  std::string problem;
};

// `background` white or transparent, the picture at (b, b), the border over it.
gfx::ImageRef framedPicture(const gfx::ImageRef& picture, const gfx::ImageRef& borderImage, const FrameGeometry& g,
                            bool transparent) {
  auto s = gfx::Surface::make(int(g.width), int(g.height));
  if (!s) throw std::bad_alloc();
  gfx::Canvas c(*s);
  c.clear(transparent ? 0x00000000u : 0xFFFFFFFFu);
  c.drawImage(picture, float(g.border), float(g.border));
  c.drawImage(borderImage, 0, 0);
  gfx::ImageRef framed = s->snapshot();
  if (!framed) throw std::bad_alloc();
  return framed;
}

FrameOutcome compose(const gfx::ImageRef& picture, const gfx::ImageRef& plainSource, const gfx::ImageRef& atlas,
                     gfx::Color borderColor, int borderWidth, int brushSize, rtl::LegacyRandom& rng,
                     const ProgressFn& progress, bool copyEveryStroke) {
  FrameOutcome out;
  if (!picture || !atlas || picture->width() <= 0 || picture->height() <= 0) return out;
  const int pictureW = picture->width(), pictureH = picture->height();
  out.problem = frameWidthProblem(pictureW, pictureH, borderWidth);
  if (!out.problem.empty()) return out;
  const FrameGeometry g = brushstrokesFrameGeometry(pictureW, pictureH, borderWidth, brushSize, atlas->width());
  // A picture with any transparency keeps it: border and background become transparent.
  const bool transparent = picture->hasTransparency();
  const gfx::Color border = transparent ? 0u : borderColor;
  if (progress) progress(5);

  const std::vector<FrameStamp> stamps = cutFrameStamps(atlas, g.cellSize);
  if (!anyStamp(stamps)) {
    out.problem = "The brush atlas holds no brush marks.";
    return out;
  }
  if (progress) progress(10);

  auto borderSurface = gfx::Surface::make(int(g.width), int(g.height));
  if (!borderSurface) throw std::bad_alloc();
  gfx::Canvas borderCanvas(*borderSurface);
  borderCanvas.clear(border);
  gfx::Paint hole;
  hole.blend = gfx::Blend::Clear;
  const int b = g.border;
  borderCanvas.drawRect(gfx::Rect{float(b + 1), float(b + 1), float(b + pictureW - 1), float(b + pictureH - 1)}, hole);
  const gfx::ImageRef plainBorder = plainSource ? borderSurface->snapshot() : nullptr;
  if (plainSource && !plainBorder) throw std::bad_alloc();

  Composition comp{picture, pictureW, pictureH, g, border, stamps, progress, {}, 0};
  const uint32_t seed = rng.seed();
  const std::vector<gfx::ImageRef> strips = comp.paintStrips(seed, copyEveryStroke);
  rng.setSeed(rtl::randSeedAfter(seed, uint64_t(g.strokesPerSide) * kDrawsPerStroke * 4));
  for (int side = 0; side < 4; ++side) comp.merge(side, strips[size_t(side)], borderCanvas);
  const gfx::ImageRef strokedBorder = borderSurface->snapshot();
  borderSurface.reset();
  if (!strokedBorder) throw std::bad_alloc();
  if (progress) progress(90);

  out.display = framedPicture(picture, strokedBorder, g, transparent);
  if (plainSource) out.source = framedPicture(plainSource, plainBorder, g, transparent);
  if (progress) progress(95);
  return out;
}

gfx::ImageRef applyFrame(const gfx::ImageRef& image, const gfx::ImageRef& atlas, gfx::Color color, int width, int brush,
                         std::string* problem, bool copyEveryStroke) {
  if (problem) problem->clear();
  if (!image || !atlas) return image;
  rtl::RunGenerator rng;
  const FrameOutcome out = compose(image, nullptr, atlas, color, width, brush, rng, {}, copyEveryStroke);
  if (!out.display) {
    if (problem) *problem = out.problem;
    return image;
  }
  return out.display;
}

}  // namespace

FrameGeometry brushstrokesFrameGeometry(int pictureW, int pictureH, int b, int brushSize, int atlasWidth) {
  FrameGeometry g;
  g.width = int64_t(pictureW) + 2 * int64_t(b);
  g.height = int64_t(pictureH) + 2 * int64_t(b);
  g.border = b;
  g.cellSize = atlasWidth == 2000 ? 250 : atlasWidth / 5;
  g.brushSize = std::max(float(brushSize), 5.0f);
  g.strokeBand = int(rtl::roundHalfEven(double(g.brushSize) * 1.2));
  g.strokesPerSide = rtl::roundHalfEven((double(pictureW) + double(pictureH)) * 3.5) + 1;
  const int band = g.strokeBand, half = band / 2;
  const float fb = float(band);
  const float across = float(kPi / 2);
  g.strips[0] = {b, b - half - 6, pictureW, band, 0, {0, 0}, {0, fb}};
  g.strips[1] = {b, b + pictureH - half + 10, pictureW, band, 0, {0, fb}, {0, 0}};
  g.strips[2] = {b - half - 6, b, band, pictureH, across, {0, 0}, {fb, 0}};
  g.strips[3] = {b + pictureW - half + 10, b, band, pictureH, across, {fb, 0}, {0, 0}};
  return g;
}

std::string frameWidthProblem(int pictureW, int pictureH, int b) {
  if (b < 0) return "The frame width cannot be negative.";
  const int64_t w = int64_t(pictureW) + 2 * int64_t(b), h = int64_t(pictureH) + 2 * int64_t(b);
  if (w <= gfx::kMaxSide && h <= gfx::kMaxSide && uint64_t(w) * uint64_t(h) * 4 <= gfx::kMaxBytes) return {};
  return "A frame " + std::to_string(b) + " pixels wide is too wide for this picture: the framed picture would be " +
         std::to_string(w) + " x " + std::to_string(h) + " pixels, and at most " + std::to_string(gfx::kMaxSide) +
         " pixels a side and " + std::to_string(gfx::kMaxBytes / 4 / 1000000) + " megapixels are possible.";
}

double imageDifference(const gfx::ImageRef& a, const gfx::ImageRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 0;
  return double(gridDifference(*a, *b, 0, 0, a->width(), a->height()));
}

gfx::ImageRef applyBrushstrokesFrame(const gfx::ImageRef& image, const gfx::ImageRef& atlas, gfx::Color borderColor,
                                     int borderWidth, int brushSize, std::string* problem) {
  return applyFrame(image, atlas, borderColor, borderWidth, brushSize, problem, false);
}

FramedByStrokes frameWithBrushstrokes(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                      const gfx::ImageRef& atlas, gfx::Color borderColor, int borderWidth,
                                      int brushSize, const engine::RunReporter& report) {
  // The frame has no cancel: once started it makes both pictures, whatever stops a final run meanwhile.
  report.progressWithoutCancel(0);
  if (!result || !source) return {};
  if (!atlas) return {nullptr, nullptr, "No brush atlas available for brushstrokes frame"};
  rtl::RunGenerator rng;
  const FrameOutcome out = compose(
      result, source, atlas, borderColor, borderWidth, brushSize, rng,
      [&report](int percent) { report.progressWithoutCancel(percent); }, false);
  if (!out.display || !out.source) return {nullptr, nullptr, out.problem};
  return {out.display, out.source, {}};
}

namespace frame_detail {
gfx::ImageRef applyCopyingEveryStroke(const gfx::ImageRef& image, const gfx::ImageRef& atlas, gfx::Color borderColor,
                                      int borderWidth, int brushSize) {
  return applyFrame(image, atlas, borderColor, borderWidth, brushSize, nullptr, true);
}
}  // namespace frame_detail

}  // namespace effects
