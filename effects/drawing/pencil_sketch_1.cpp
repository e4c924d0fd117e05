// Pencil Sketch 1: turns the photo into a pencil drawing. Plain areas are shaded from the pencil
// texture with strokes slanting at 30 degrees, edges are drawn dark, and a share of the colour stays.
#include "effects/drawing/pencil_sketch_1.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "engine/asset_repository.h"
#include "gfx/canvas.h"
#include "gfx/pixel.h"
#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace effects {
namespace {

enum class Slider { EdgeThreshold, EdgeDarkness, Brightness, Contrast, ColorIntensity };
}  // namespace

const engine::EffectDescriptor kPencilSketch1Effect = {
    .number = 100,
    .name = "Pencil Sketch 1",
    .scriptId = "PencilSketch1",
    .listText = "Pencil Sketch 1",
    .group = engine::EffectGroup::SketchAndDrawing,
    .sliders = engine::namedSliders<Slider>({{Slider::EdgeThreshold, {"edge threshold", 20}},
                                             {Slider::EdgeDarkness, {"edge darkness", 50}},
                                             {Slider::Brightness, {"brightness", 65}},
                                             {Slider::Contrast, {"contrast", 5}},
                                             {Slider::ColorIntensity, engine::heldToSlider({"color intensity", 80})}}),
    .routine = applyPencilSketch1,
    .workingMemory = 5,
};

namespace {

struct Settings {
  int edgeLimit;          // below it on both gradients a pixel is shaded, else an edge
  int64_t edgeDarkening;  // how much darker than its neighbour an edge is drawn
  int64_t brightness;     // "brightness" on the 0..255 scale
  int64_t contrast;
  int colorMix;  // percent of colour kept, the rest is grey
  // Scripts may pass any integer: the products are held in 64 bits; the mix is held to its slider.
  explicit Settings(const engine::EffectRun& a)
      : edgeLimit(a.slider(Slider::EdgeThreshold)),
        edgeDarkening(int64_t(a.slider(Slider::EdgeDarkness)) * 4),
        brightness(rtl::roundHalfEven(a.slider(Slider::Brightness) * 2.55)),
        contrast(rtl::roundHalfEven(a.slider(Slider::Contrast) * 1.28)),
        colorMix(a.slider(Slider::ColorIntensity)) {}
};

// The strokes slant by this much: the photo is turned, drawn on and turned back.
constexpr float kAngleDeg = 30.0f;
constexpr double kDegToRad = 0.017453292519943295;
// Every run draws the same numbers, so the same photo always gives the same drawing. The run has its
// own generator: previews running beside it cannot disturb the sequence.
constexpr uint32_t kSeed = 1969;
// Pixels less opaque than this are left transparent and count as white paper beside others.
constexpr uint32_t kMinAlpha = 10;

inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int red(uint32_t p) { return gfx::redOf(p); }
inline int green(uint32_t p) { return gfx::greenOf(p); }
inline int blue(uint32_t p) { return gfx::blueOf(p); }
// A neighbour's colour; one that is (nearly) transparent counts as white paper.
inline uint32_t neighbour(uint32_t p) { return gfx::alphaOf(p) < kMinAlpha ? 0xFFFFFFu : p; }
inline int absDiff(uint32_t a, uint32_t b) {
  return std::abs(red(a) - red(b)) + std::abs(green(a) - green(b)) + std::abs(blue(a) - blue(b));
}

// Rows per band of the turned drawings, which are drawn side by side: a fixed size, so the picture
// does not depend on the number of workers.
constexpr int kBandRows = 64;

// Draws `img` onto `target` turned by `angle` about both centres with cubic sampling (B = C = 1/3),
// each band of rows through its own canvas clipped to it, then hands each finished band to `done`.
// Bands not yet started when the run is over are skipped; returns false when any was.
template <class Done>
bool drawTurned(const engine::EffectRun& a, const gfx::ImageRef& img, gfx::Surface& target, double angle, Done&& done) {
  const int targetWidth = target.width(), targetHeight = target.height();
  const float cx = float(targetWidth / 2.0), cy = float(targetHeight / 2.0);
  const float ox = float(-img->width() / 2.0), oy = float(-img->height() / 2.0);
  const int bands = (targetHeight + kBandRows - 1) / kBandRows;
  std::atomic<bool> skipped{false};
  rtl::parallelFor(0, bands, 1, a.ctx->job, [&](const rtl::JobContext& job, int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      if (job.stopRequested()) {
        skipped.store(true);
        return;
      }
      const int y0 = b * kBandRows, y1 = std::min(targetHeight, y0 + kBandRows);
      {
        gfx::Canvas canvas(target);
        canvas.clipRect(gfx::Rect{0, float(y0), float(targetWidth), float(y1)});
        canvas.clear(0);
        canvas.translate(cx, cy);
        canvas.concat(gfx::Matrix::rotateRad(float(angle)));
        canvas.drawImage(img, ox, oy, gfx::Sampling::mitchell());
      }
      done(y0, y1);
    }
  });
  return !skipped.load();
}

}  // namespace

namespace pencil_sketch {

// Each cell is (R + G + B) div 3 of the texture. A texture of two rows or fewer leaves no rows to
// pick between its first and last, so it counts as missing: the paper is then shaded against 128.
// A texture the bundle holds but memory could not decode throws bad_alloc instead.
TextureGrid loadTextureGrid(engine::AssetRepository& assets) {
  TextureGrid g;
  const gfx::ImageRef tex = assets.neededImage("PencilTexture");
  if (tex && tex->width() > 0 && tex->height() > 2) {
    g.w = tex->width();
    g.h = tex->height();
    g.cells.assign(size_t(g.w) * size_t(g.h), 0);
    std::vector<uint32_t> line(size_t(g.w));
    for (int y = 0; y < g.h; ++y) {
      if (!tex->readPixels(line.data(), line.size() * 4, gfx::PixelLayout::BGRA_Unpremul, 0, y, g.w, 1)) {
        std::fill(g.cells.begin(), g.cells.end(), 0);
        break;
      }
      uint8_t* out = &g.cells[size_t(y) * size_t(g.w)];
      for (int x = 0; x < g.w; ++x) {
        const uint32_t p = line[size_t(x)];
        out[x] = uint8_t((gfx::redOf(p) + gfx::greenOf(p) + gfx::blueOf(p)) / 3);
      }
    }
    return g;
  }
  g.w = g.h = 100;
  g.cells.assign(size_t(100) * 100, 128);
  return g;
}

}  // namespace pencil_sketch

namespace {

// The photo turned by the stroke angle onto a raster large enough to hold all of it, read back
// unpremultiplied. Empty when the run ended meanwhile; a raster that cannot be had throws bad_alloc.
std::optional<gfx::PixelBuffer> rotatePhoto(const engine::EffectRun& a, double angle) {
  const int width = a.source->width(), height = a.source->height();
  const double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  const double rw = std::ceil(width * c + height * s), rh = std::ceil(width * s + height * c);
  if (rw > gfx::kMaxSide || rh > gfx::kMaxSide) throw std::bad_alloc();
  const int rasterWidth = int(rw), rasterHeight = int(rh);
  auto raster = gfx::Surface::make(rasterWidth, rasterHeight);
  auto px = gfx::PixelBuffer::allocate(rasterWidth, rasterHeight, false);
  if (!raster || !px) throw std::bad_alloc();
  const bool whole = drawTurned(a, a.source, *raster, angle, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      gfx::convertRow(raster->row(y), gfx::PixelLayout::BGRA_Premul, px->row(y), gfx::PixelLayout::BGRA_Unpremul,
                      size_t(rasterWidth));
  });
  if (!whole) {
    // The run ended while the photo was being turned: a final run leaves as cancelled runs do.
    if (!a.preview) a.report.checkpoint();
    return std::nullopt;
  }
  return px;
}

}  // namespace

namespace {

// What the drawing pass knows of a pixel between its steps, held in the output pixel until its
// colour replaces it.
constexpr uint32_t kVisible = 1u << 31;  // drawn at all (alpha 10 or more)
constexpr uint32_t kEdge = 1u << 30;     // an edge pixel, else a plain one
constexpr uint32_t kShift = 1u << 29;    // the shift flag when it was drawn
constexpr uint32_t kJitter = 1u << 28;   // the texture column's random step
constexpr uint32_t kRowMask = kJitter - 1;

// The gradients to the left and upper-left neighbours (g1) and to the upper and lower-left ones (g2).
struct Gradients {
  int g1, g2;
};
inline Gradients gradientsAt(const uint32_t* up, const uint32_t* mid, const uint32_t* down, int x) {
  const uint32_t c = mid[x];
  const uint32_t l = neighbour(mid[x - 1]), ul = neighbour(up[x - 1]), u = neighbour(up[x]),
                 dl = neighbour(down[x - 1]);
  return {(absDiff(c, l) + absDiff(c, ul)) / 4, (absDiff(c, u) + absDiff(c, dl)) / 4};
}

// Step 1: which pixels of rows [first, end) are drawn, and which of them are edges.
void classifyRows(const Settings& s, const gfx::PixelBuffer& src, gfx::PixelBuffer& out, int first, int end) {
  const int rasterWidth = src.width();
  for (int y = first; y < end; ++y) {
    const uint32_t *up = src.row(y - 1), *mid = src.row(y), *down = src.row(y + 1);
    uint32_t* o = out.row(y - 1);
    for (int x = 1; x <= rasterWidth - 2; ++x) {
      if (gfx::alphaOf(mid[x]) < kMinAlpha) {
        o[x - 1] = 0;
        continue;
      }
      const Gradients g = gradientsAt(up, mid, down, x);
      o[x - 1] = (g.g1 < s.edgeLimit && g.g2 < s.edgeLimit) ? kVisible : kVisible | kEdge;
    }
  }
}

// Step 2, in order: the random numbers of every pixel, the texture row and the shift flag carried from
// pixel to pixel. Row y of `out` is row y + firstRow of the turned raster, which picks the texture row
// each row starts with. `startRow(y)` comes before each row and may end the pass there; returns the
// number of rows done.
template <class StartRow>
int drawRandomNumbers(const pencil_sketch::TextureGrid& tex, gfx::PixelBuffer& out, uint32_t seed, int firstRow,
                      StartRow&& startRow) {
  const int rasterWidth = out.width(), rasterHeight = out.height();
  rtl::LegacyRandom rnd(seed);
  const uint32_t jumpRows = uint32_t(tex.h - 3);
  uint32_t texRow = 1;
  bool shift = false;  // not reset at row starts
  int y = 1;
  for (; y <= rasterHeight - 2; ++y) {
    if (!startRow(y)) break;
    texRow = uint32_t(((y + firstRow) % (tex.h - 2) + (tex.h - 2)) % (tex.h - 2) + 1);
    uint32_t* o = out.row(y - 1);
    for (int x = 0; x <= rasterWidth - 3; ++x) {
      const uint32_t k = o[x];
      if (!k) continue;
      if (rnd.random(100) > 91) {
        texRow = rnd.random(jumpRows) + 1;
        shift = rnd.random(100) > 50;
      }
      if (k & kEdge) {
        shift = rnd.random(100) > 50;
        texRow = rnd.random(jumpRows) + 1;
      } else {
        o[x] = kVisible | (shift ? kShift : 0) | (rnd.random(2) ? kJitter : 0) | texRow;
      }
    }
  }
  return y - 1;
}

// Step 3: the colours of rows [first, end). A plain pixel takes the left neighbour's colour in steps of
// ten, shaded by the texture at its brightness; an edge the left neighbour darkened by the edge's
// strength; both keep the chosen share of colour and the pixel's alpha.
void colorRows(const Settings& s, const pencil_sketch::TextureGrid& tex, const gfx::PixelBuffer& src,
               gfx::PixelBuffer& out, int first, int end) {
  const int rasterWidth = src.width();
  const int lastColumn = tex.w - 1;
  const int mix = s.colorMix, grey = 100 - s.colorMix;
  // The part of the shade that is the same for every pixel.
  const int64_t shadeBias = 2 * (s.brightness - 127) - s.contrast;
  for (int y = first; y < end; ++y) {
    const uint32_t *up = src.row(y - 1), *mid = src.row(y), *down = src.row(y + 1);
    uint32_t* o = out.row(y - 1);
    for (int x = 1; x <= rasterWidth - 2; ++x) {
      const uint32_t k = o[x - 1];
      if (!k) continue;
      const uint32_t c = mid[x], l = neighbour(mid[x - 1]);
      const int lum = (3 * red(c) + 6 * green(c) + blue(c)) / 10;
      int r1, g1c, b1, y1;
      if (!(k & kEdge)) {
        const int col = std::min(2 * lum + ((k & kJitter) ? 1 : 0), lastColumn);
        const int t = tex.at(int(k & kRowMask), col);
        const int br = red(l) / 10 * 10, bg = green(l) / 10 * 10, bb = blue(l) / 10 * 10;
        const int baseGrey = (br + bg + bb) / 3;
        int64_t v = int64_t(lum) - t + shadeBias;
        if (k & kShift) v += lum / 2;
        v += (lum * s.contrast) / 64;
        const int vv = int(std::clamp<int64_t>(v, -1024, 1024));  // beyond this every channel clamps alike
        r1 = clampByte(br + vv);
        g1c = clampByte(bg + vv);
        b1 = clampByte(bb + vv);
        y1 = clampByte(baseGrey + vv);
      } else {
        const Gradients g = gradientsAt(up, mid, down, x);
        const int64_t dark = s.edgeDarkening + g.g1 + g.g2 - 255;
        const int dd = int(std::clamp<int64_t>(dark, -1024, 1024));
        r1 = clampByte(red(l) - dd);
        g1c = clampByte(green(l) - dd);
        b1 = clampByte(blue(l) - dd);
        y1 = (r1 + g1c + b1) / 3;
      }
      const uint32_t orr = uint32_t(clampByte((r1 * mix + y1 * grey) / 100));
      const uint32_t og = uint32_t(clampByte((g1c * mix + y1 * grey) / 100));
      const uint32_t ob = uint32_t(clampByte((b1 * mix + y1 * grey) / 100));
      o[x - 1] = gfx::argb(gfx::alphaOf(c), orr, og, ob);
    }
  }
}

}  // namespace

namespace {

// The drawing pass drawing its numbers from `seed`. With `reportRows` it reports every 200 rows
// (a whole picture's run); without, it only watches for the run's end (a piece of a picture).
bool drawSketchSeeded(const engine::EffectRun& a, const pencil_sketch::TextureGrid& tex, const gfx::PixelBuffer& src,
                      gfx::PixelBuffer& out, uint32_t seed, bool reportRows) {
  const Settings s(a);
  const int rasterHeight = src.height();
  rtl::parallelFor(1, rasterHeight - 1, 16, a.ctx->job,
                   [&](const rtl::JobContext&, int y0, int y1) { classifyRows(s, src, out, y0, y1); });
  bool stale = false;
  const int rows = drawRandomNumbers(tex, out, seed, 0, [&](int y) {
    if (a.report.cancelled()) {
      stale = a.preview;  // a newer preview replaces this one: nothing of it is shown
      return false;       // a cancelled final run keeps the rows done so far
    }
    if (reportRows && y % 200 == 0) {
      a.report.step(*a.dest, int(rtl::roundHalfEven(y * 90.0 / rasterHeight + 5)));
    }
    return true;
  });
  if (stale) return false;
  rtl::parallelFor(1, rows + 1, 16, a.ctx->job,
                   [&](const rtl::JobContext&, int y0, int y1) { colorRows(s, tex, src, out, y0, y1); });
  // Rows a cancelled run did not reach stay transparent.
  for (int y = rows; y < out.height(); ++y) std::fill(out.row(y), out.row(y) + out.width(), 0u);
  return true;
}

}  // namespace

namespace pencil_sketch {

// The drawing pass over the turned photo. Its random numbers follow one fixed order per pixel: the
// texture jump test (after a jump the new row, then the shift), then the column's random step on a
// plain pixel, or the shift and a new row on an edge. That order is sequential; what depends only
// on the photo is worked out before and after it, rows side by side. Each result lands one column
// left of and one row above the pixel it was computed for, so the last two rows and columns stay
// transparent.
bool drawSketch(const engine::EffectRun& a, const TextureGrid& tex, const gfx::PixelBuffer& src,
                gfx::PixelBuffer& out) {
  return drawSketchSeeded(a, tex, src, out, kSeed, true);
}

}  // namespace pencil_sketch

namespace {

// Where the pixels of the turned raster lie on the photo (photo pixels are unit squares).
class TurnedPlaces {
public:
  TurnedPlaces(int photoWidth, int photoHeight, int rasterWidth, int rasterHeight, double angle)
      : cos_(std::cos(angle)),
        sin_(std::sin(angle)),
        cx_(rasterWidth / 2.0),
        cy_(rasterHeight / 2.0),
        photoWidth_(photoWidth),
        photoHeight_(photoHeight) {}
  // The photo's coordinates of the centre of raster pixel (x, y).
  void photoAt(int x, int y, double& u, double& v) const {
    const double dx = x + 0.5 - cx_, dy = y + 0.5 - cy_;
    u = cos_ * dx + sin_ * dy + photoWidth_ / 2.0;
    v = -sin_ * dx + cos_ * dy + photoHeight_ / 2.0;
  }
  // How far (u, v) lies inside the photo's nearest edge; negative outside.
  double inside(double u, double v) const {
    return std::min(std::min(u, photoWidth_ - u), std::min(v, photoHeight_ - v));
  }
  double inside(int x, int y) const {
    double u, v;
    photoAt(x, y, u, v);
    return inside(u, v);
  }

private:
  double cos_, sin_, cx_, cy_, photoWidth_, photoHeight_;
};

// A drawn pixel whose own pixel lies this far inside the photo read only pixels the turned photo
// covers whole: its neighbours are up to 1.5 pixels away and a pixel is covered whole 0.7 inside.
constexpr double kSound = 2.5;
// The band drawn again: turning back reads up to about 4 pixels outside the photo and up to kSound
// inside; the neighbours of those pixels lie 1.5 further.
constexpr double kRimOutside = -7.0, kRimInside = kSound + 2.0;

// The photo's straight colour at (u, v); points outside take the colour of the nearest point on it.
uint32_t photoColorAt(const gfx::Image& src, double u, double v) {
  const int width = src.width(), height = src.height();
  const double sx = std::clamp(u - 0.5, 0.0, double(width - 1)), sy = std::clamp(v - 0.5, 0.0, double(height - 1));
  const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const double fx = sx - x0, fy = sy - y0;
  const uint32_t p[4] = {src.row(y0)[x0], src.row(y0)[x1], src.row(y1)[x0], src.row(y1)[x1]};
  const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  uint32_t premul = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double c = 0;
    for (int i = 0; i < 4; ++i) c += w[i] * double((p[i] >> shift) & 0xFF);
    premul |= uint32_t(std::lround(c)) << shift;
  }
  return gfx::unpremultiply(gfx::clampToAlpha(premul));
}

// Draws the photo's edges again. The drawing pass sees the turned photo, whose edge pixels are only
// partly covered and whose outside counts as nothing, so along the photo's edges it drew
// half-transparent paper, and its one-pixel shift left the last rows and columns empty: turned back,
// both showed as seams along the picture's borders. Here the photo is continued past its edges (a
// point outside takes the colour of the nearest point on it) and a band along them is drawn by the
// same rules into `out`, in bands of rows with generators of their own, so the random numbers of the
// rest of the drawing stay as they were. False when a stale preview was stopped.
bool drawRim(const engine::EffectRun& a, const pencil_sketch::TextureGrid& tex, gfx::PixelBuffer& out, double angle) {
  const Settings s(a);
  const int rasterWidth = out.width(), rasterHeight = out.height();
  const TurnedPlaces place(a.source->width(), a.source->height(), rasterWidth, rasterHeight, angle);
  std::atomic<bool> stopped{false};
  rtl::parallelFor(0, (rasterHeight + kBandRows - 1) / kBandRows, 1, a.ctx->job,
                   [&](const rtl::JobContext& job, int b0, int b1) {
                     for (int b = b0; b < b1; ++b) {
                       const int y0 = b * kBandRows, y1 = std::min(rasterHeight, y0 + kBandRows);
                       // The continued photo from raster row y0 to y1 + 1 and column 0 to rasterWidth + 1: the drawing
                       // of a pixel lands one row above and one column left of it, on rows y0 .. y1 - 1 of `out`.
                       auto photo = gfx::PixelBuffer::allocate(rasterWidth + 2, y1 - y0 + 2, true);
                       auto drawn = gfx::PixelBuffer::allocate(rasterWidth + 2, y1 - y0 + 2, true);
                       if (!photo || !drawn) throw std::bad_alloc();
                       for (int r = 0; r < photo->height(); ++r) {
                         uint32_t* p = photo->row(r);
                         for (int x = 0; x < rasterWidth + 2; ++x) {
                           double u, v;
                           place.photoAt(x, y0 + r, u, v);
                           const double d = place.inside(u, v);
                           if (d >= kRimOutside && d < kRimInside) p[x] = photoColorAt(*a.source, u, v);
                         }
                       }
                       classifyRows(s, *photo, *drawn, 1, photo->height() - 1);
                       // Each band draws its own numbers; one sequence for all would repeat its pattern band after
                       // band.
                       const int rows = drawRandomNumbers(tex, *drawn, kSeed + uint32_t(b) * 0x9E3779B9u, y0, [&](int) {
                         if (!job.stopRequested()) return true;
                         stopped.store(true);
                         return false;
                       });
                       colorRows(s, tex, *photo, *drawn, 1, rows + 1);
                       for (int y = y0; y < y0 + rows; ++y)
                         for (int x = 0; x < rasterWidth; ++x)
                           if (place.inside(x + 1, y + 1) < kSound) out.row(y)[x] = drawn->row(y - y0)[x];
                     }
                   });
  return !(a.preview && stopped.load());
}

// Turns the drawing back onto Dest, centred as the photo was. The drawing is premultiplied on the
// way, so translucent pixels never hold more colour than alpha.
void drawBack(const engine::EffectRun& a, gfx::PixelBuffer&& out, double angle) {
  rtl::parallelFor(0, out.height(), kBandRows, a.ctx->job, [&](const rtl::JobContext&, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      gfx::convertRow(out.row(y), gfx::PixelLayout::BGRA_Unpremul, out.row(y), gfx::PixelLayout::BGRA_Premul,
                      size_t(out.width()));
  });
  const gfx::ImageRef drawing = gfx::Image::adopt(std::move(out));
  if (!drawing) throw std::bad_alloc();
  drawTurned(a, drawing, *a.dest, -angle, [](int, int) {});
  a.dest->flush();
}

}  // namespace

namespace {

// The whole drawing of a.source into a.dest: the photo turned, drawn on, its rim drawn again and
// turned back. `whole` when it is the run's picture, which then reports its progress; a piece of it
// only watches for the run's end. False when a stale preview was stopped.
bool drawPicture(const engine::EffectRun& a, const pencil_sketch::TextureGrid& tex, uint32_t seed, bool whole) {
  const double angle = double(kAngleDeg) * kDegToRad;
  std::optional<gfx::PixelBuffer> turned = rotatePhoto(a, angle);
  if (!turned) return false;  // a stale preview
  // Turning a large photo and sorting its pixels before the drawing take a second or more.
  if (whole && !a.preview) a.report.progress(3);
  auto out = gfx::PixelBuffer::allocate(turned->width(), turned->height(), true);
  if (!out) throw std::bad_alloc();
  if (!drawSketchSeeded(a, tex, *turned, *out, seed, whole)) return false;
  turned.reset();
  // The rim and the turn back take a large photo a second or more after the drawing's last report.
  if (whole && !a.preview) a.report.progress(96);
  if (!drawRim(a, tex, *out, angle)) return false;
  if (whole && !a.preview) a.report.progress(98);
  drawBack(a, std::move(*out), angle);
  return true;
}

// A long strip turned takes a box that grows with the square of its length (a 16384 x 1 strip
// nearly a gigabyte per raster). Such a picture is drawn in pieces along its long side instead,
// each with this much of its neighbours on either side, so that the rim a piece draws along its
// cut ends lies outside the part of it that is kept.
constexpr int kPieceOverlap = 16;
// A piece is this many times as long as the strip is wide, and no shorter than kMinPiece.
constexpr int kPieceAspect = 4;
constexpr int kMinPiece = 512;

// Whether the turned box of a w x h picture is so much larger than the picture that it is drawn in
// pieces.
bool drawnInPieces(int w, int h) {
  const double angle = double(kAngleDeg) * kDegToRad;
  const double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  return std::ceil(w * c + h * s) * std::ceil(w * s + h * c) > 4.0 * double(w) * double(h);
}

// Draws the picture piece by piece along its long side, each piece with numbers of its own (one
// sequence for all would repeat its pattern piece after piece), keeping each piece's middle. The
// middles cover the picture, so Dest needs no clearing, and a stale preview leaves it as it was
// until its first piece is done.
void drawInPieces(const engine::EffectRun& a, const pencil_sketch::TextureGrid& tex) {
  const int width = a.source->width(), height = a.source->height();
  const bool across = width >= height;
  const int length = across ? width : height, side = across ? height : width;
  const int64_t pieceLength = std::max<int64_t>(int64_t(side) * kPieceAspect, kMinPiece);
  const int pieces = int((length + pieceLength - 1) / pieceLength);
  for (int k = 0; k < pieces; ++k) {
    const int keep0 = int(int64_t(length) * k / pieces), keep1 = int(int64_t(length) * (k + 1) / pieces);
    const int from = std::max(0, keep0 - kPieceOverlap), to = std::min(length, keep1 + kPieceOverlap);
    const int pw = across ? to - from : width, ph = across ? height : to - from;
    const int px = across ? from : 0, py = across ? 0 : from;
    auto cut = gfx::Surface::make(pw, ph);
    auto drawn = gfx::Surface::make(pw, ph);
    if (!cut || !drawn) throw std::bad_alloc();
    for (int y = 0; y < ph; ++y) std::copy_n(a.source->row(py + y) + px, pw, cut->row(y));
    engine::EffectRun piece = a;
    piece.source = cut->takeImage();
    piece.dest = drawn.get();
    if (!piece.source) throw std::bad_alloc();
    if (!drawPicture(piece, tex, kSeed + uint32_t(k) * 0x85EBCA6Bu, false)) return;  // a stale preview
    const int kx0 = across ? keep0 - from : 0, kx1 = across ? keep1 - from : width;
    const int ky0 = across ? 0 : keep0 - from, ky1 = across ? height : keep1 - from;
    for (int y = ky0; y < ky1; ++y) std::copy(drawn->row(y) + kx0, drawn->row(y) + kx1, a.dest->row(py + y) + px + kx0);
    a.report.step(*a.dest, rtl::roundHalfEven(3 + 95.0 * (k + 1) / pieces));
  }
  a.dest->flush();
}

}  // namespace

void applyPencilSketch1(const engine::EffectRun& a) {
  const pencil_sketch::TextureGrid tex = pencil_sketch::loadTextureGrid(*a.ctx->assets);
  if (!a.preview) a.report.progress(1);
  if (drawnInPieces(a.source->width(), a.source->height())) {
    drawInPieces(a, tex);
    return;
  }
  drawPicture(a, tex, kSeed, true);
}

}  // namespace effects
