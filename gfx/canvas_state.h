// Internal: what the canvas files share: the state stack, the coverage of a draw and the helpers that map
// geometry to device pixels.
#pragma once
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "canvas.h"
#include "canvas_internal.h"
#include "filters.h"
#include "pixel.h"
#include "rtl/parallel.h"

namespace gfx {
namespace detail {

// Composites bigger than this are split into row bands run in parallel.
constexpr int64_t kBandPixels = 256 * 256;

// Row loop over h rows of a w-wide area: inline for small areas (stamps), row-parallel for big ones.
template <class F>
void forRows(int w, int h, F&& body) {
  if (int64_t(w) * h < kBandPixels) body(0, h);
  else rtl::parallelFor(0, h, 32, std::function<void(int, int)>(body));
}

inline pixman_op_t pixmanOp(Blend b) {
  switch (b) {
    case Blend::Clear: return PIXMAN_OP_CLEAR;
    case Blend::Src: return PIXMAN_OP_SRC;
    case Blend::Dst: return PIXMAN_OP_DST;
    case Blend::SrcOver: return PIXMAN_OP_OVER;
    case Blend::DstOver: return PIXMAN_OP_OVER_REVERSE;
    case Blend::SrcIn: return PIXMAN_OP_IN;
    case Blend::DstIn: return PIXMAN_OP_IN_REVERSE;
    case Blend::SrcOut: return PIXMAN_OP_OUT;
    case Blend::DstOut: return PIXMAN_OP_OUT_REVERSE;
    case Blend::SrcATop: return PIXMAN_OP_ATOP;
    case Blend::DstATop: return PIXMAN_OP_ATOP_REVERSE;
    case Blend::Xor: return PIXMAN_OP_XOR;
    case Blend::Plus: return PIXMAN_OP_ADD;
    case Blend::Modulate: return PIXMAN_OP_SRC;  // hand-written; never passed to pixman as a blend
    case Blend::Screen: return PIXMAN_OP_SCREEN;
    case Blend::Overlay: return PIXMAN_OP_OVERLAY;
    case Blend::Darken: return PIXMAN_OP_DARKEN;
    case Blend::Lighten: return PIXMAN_OP_LIGHTEN;
    case Blend::ColorDodge: return PIXMAN_OP_COLOR_DODGE;
    case Blend::ColorBurn: return PIXMAN_OP_COLOR_BURN;
    case Blend::HardLight: return PIXMAN_OP_HARD_LIGHT;
    case Blend::SoftLight: return PIXMAN_OP_SOFT_LIGHT;
    case Blend::Difference: return PIXMAN_OP_DIFFERENCE;
    case Blend::Exclusion: return PIXMAN_OP_EXCLUSION;
    case Blend::Multiply: return PIXMAN_OP_MULTIPLY;
    case Blend::Hue: return PIXMAN_OP_HSL_HUE;
    case Blend::Saturation: return PIXMAN_OP_HSL_SATURATION;
    case Blend::Color: return PIXMAN_OP_HSL_COLOR;
    case Blend::Luminosity: return PIXMAN_OP_HSL_LUMINOSITY;
  }
  return PIXMAN_OP_OVER;
}

// Modes where a transparent source does not leave the destination as it is: partial coverage must
// interpolate between the old and the blended pixel instead of scaling the source.
inline bool unbounded(Blend b) {
  switch (b) {
    case Blend::Clear:
    case Blend::Src:
    case Blend::SrcIn:
    case Blend::DstIn:
    case Blend::SrcOut:
    case Blend::DstATop:
    case Blend::Modulate: return true;
    default: return false;
  }
}

// Blends that mix the channels (hue, saturation, colour, luminosity).
inline bool nonSeparable(Blend b) {
  return b == Blend::Hue || b == Blend::Saturation || b == Blend::Color || b == Blend::Luminosity;
}

inline uint8_t alphaByte(float a) { return uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)); }

// Whole-pixel box of the pixels whose centres lie inside r (non-anti-aliased edges).
inline IRect centreBox(float l, float t, float r, float b) {
  auto lo = [](float v) { return double(std::ceil(double(v) - 0.5)); };
  const double x0 = lo(l), y0 = lo(t), x1 = lo(r), y1 = lo(b);
  const double lim = 1 << 30;
  const auto ix0 = int(std::clamp(x0, -lim, lim)), iy0 = int(std::clamp(y0, -lim, lim));
  const auto ix1 = int(std::clamp(x1, -lim, lim)), iy1 = int(std::clamp(y1, -lim, lim));
  return {ix0, iy0, std::max(0, ix1 - ix0), std::max(0, iy1 - iy0)};
}

inline IRect roundOut(const Rect& r, float pad = 0) {
  // Bounds far beyond any picture are cut to +-2^29 so that widths still fit an int; NaN draws nothing.
  if (std::isnan(r.l) || std::isnan(r.t) || std::isnan(r.r) || std::isnan(r.b)) return {0, 0, 0, 0};
  const double lim = double(1 << 29);
  const auto l = int(std::clamp(std::floor(double(r.l) - pad), -lim, lim));
  const auto t = int(std::clamp(std::floor(double(r.t) - pad), -lim, lim));
  const auto rr = int(std::clamp(std::ceil(double(r.r) + pad), -lim, lim));
  const auto b = int(std::clamp(std::ceil(double(r.b) + pad), -lim, lim));
  return {l, t, std::max(0, rr - l), std::max(0, b - t)};
}

inline Rect mapBounds(const Matrix& m, const Rect& r) {
  const Point p[4] = {m.map({r.l, r.t}), m.map({r.r, r.t}), m.map({r.r, r.b}), m.map({r.l, r.b})};
  Rect o{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const auto& q : p) o = {std::min(o.l, q.x), std::min(o.t, q.y), std::max(o.r, q.x), std::max(o.b, q.y)};
  return o;
}

inline bool isWhole(float v) { return std::abs(v - std::nearbyint(v)) < 1e-4f; }

inline bool finiteMatrix(const Matrix& m) {
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  return std::isfinite(det) && det != 0 && std::isfinite(m.tx) && std::isfinite(m.ty);
}

// device -> source transform for pixman, computed in double from the forward matrix.
inline bool pixmanInverse(const Matrix& m, pixman_transform_t* t) {
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  if (det == 0 || !std::isfinite(det)) return false;
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  const double itx = -(ia * m.tx + ic * m.ty), ity = -(ib * m.tx + id * m.ty);
  auto fx = [](double v) { return pixman_fixed_t(std::llround(std::clamp(v, -32767.0, 32767.0) * 65536.0)); };
  // x_src = ia * x + ic * y + itx
  pixman_transform_init_identity(t);
  t->matrix[0][0] = fx(ia), t->matrix[0][1] = fx(ic), t->matrix[0][2] = fx(itx);
  t->matrix[1][0] = fx(ib), t->matrix[1][1] = fx(id), t->matrix[1][2] = fx(ity);
  return true;
}

struct ClipMask {
  IRect bounds;
  int stride = 0;
  std::vector<uint8_t> a8;
  const uint8_t* at(int x, int y) const {
    return a8.data() + size_t(y - bounds.y) * size_t(stride) + size_t(x - bounds.x);
  }
};

struct Layer {
  PixelBuffer px;
  IRect dev;
  float alpha = 1;
  PixImage img;
};

struct Frame {
  Matrix m;
  IRect clip;
  std::shared_ptr<const ClipMask> mask;
  std::unique_ptr<Layer> layer;
  bool isLayer = false;
};

// Coverage of a draw over a device area; a8 == nullptr means full coverage.
struct Coverage {
  IRect area;
  uint8_t* a8 = nullptr;
  int stride = 0;
};

// Device pixel centre -> picture coordinates, in double.
struct InverseMap {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  explicit InverseMap(const Matrix& m) {
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (det == 0 || !std::isfinite(det)) return;
    a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    tx = -(a * m.tx + c * m.ty), ty = -(b * m.tx + d * m.ty);
  }
};

// Exact-area anti-aliased coverage of a simple polygon lying inside `area`; records each row's span of
// non-zero coverage.
void polygonCoverage(const Point* pts, int n, const IRect& area, uint8_t* out, int stride, std::vector<float>& acc,
                     std::vector<std::pair<int, int>>& spans);
// Rasterises a path (fill or stroke per paint) under matrix m into the A8 buffer of `area` (cairo,
// anti-aliased or not).
void rasterizePath(const Path& path, const Matrix& mtx, const Paint* strokeP, bool aa, bool evenOdd, const IRect& area,
                   uint8_t* a8, int stride);
// polygonCoverage's two halves: each edge's share of the cells it crosses (into acc), then the coverage of row y of
// the area from those cells, returning the row's span of non-zero coverage. polygonCells may keep only the rows
// keepFirst + k * keepStep of the area (area-relative), row k of acc holding that row; their cells are the same.
void polygonCells(const Point* pts, int n, const IRect& area, std::vector<float>& acc, int keepFirst = 0,
                  int keepStep = 1);
std::pair<int, int> coverageRow(const std::vector<float>& acc, int w, int y, uint8_t* out, int end = INT_MAX);
// For each row of `area`, the columns [x0, x1) (relative to area.x) whose pixel centres map inside r.
void centreSpans(const InverseMap& im, const Rect& r, const IRect& area, std::vector<std::pair<int, int>>& spans);
// Premultiplied pixels of the picture sampled at each device pixel of `area`, optionally tinted; zero outside
// the spans.
void sampleArgb(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                const std::vector<std::pair<int, int>>* spans, uint32_t* out, size_t outStride, const uint32_t* tint);
// Alpha of the picture sampled at each device pixel of `area`, zero outside the spans when given.
void sampleAlpha(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                 const std::vector<std::pair<int, int>>* spans, uint8_t* out, int stride);

// Paint sources for geometry: a solid colour or a gradient rendered over the draw's area.
struct PaintSource {
  PixImage img;
  std::optional<PixelBuffer> px;
  int sx = 0, sy = 0;
};
PaintSource makeSource(const Paint& p, const Matrix& m, const IRect& area);

}  // namespace detail

struct Canvas::State {
  Surface* surface = nullptr;
  detail::PixImage surfaceImg;
  std::vector<detail::Frame> stack;
  // Where drawing currently lands (the surface or the innermost layer).
  uint32_t* tpx = nullptr;
  size_t tstride = 0;  // pixels
  IRect tdev;
  pixman_image_t* timg = nullptr;
  // Scratch buffers reused from draw to draw.
  std::vector<uint8_t> cov, cov2;
  std::vector<uint32_t> tmp, tmp2;
  std::vector<std::pair<int, int>> spans;
  std::vector<float> acc;

  detail::Frame& top() { return stack.back(); }

  void retarget() {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->layer) {
        detail::Layer& l = *it->layer;
        tpx = l.px.data(), tstride = l.px.stridePixels(), tdev = l.dev, timg = l.img.get();
        return;
      }
    tpx = surface->data(), tstride = size_t(surface->width()), tdev = surface->bounds(), timg = surfaceImg.get();
  }

  uint32_t* targetAt(int devX, int devY) { return tpx + size_t(devY - tdev.y) * tstride + size_t(devX - tdev.x); }

  uint8_t* scratchA8(std::vector<uint8_t>& buf, const IRect& a, int* stride) {
    *stride = detail::a8Stride(a.w);
    const size_t need = size_t(*stride) * size_t(a.h);
    if (buf.size() < need) buf.resize(need);
    return buf.data();
  }
  uint32_t* scratchArgb(const IRect& a) {
    const size_t need = size_t(a.w) * size_t(a.h);
    if (tmp.size() < need) tmp.resize(need);
    return tmp.data();
  }

  // Runs one pixman composite onto the target, banded across rows when it is big.
  void run(pixman_op_t op, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst, int sx, int sy, int mx,
           int my, int dx, int dy, int w, int h);
  // The heart of every draw: blends `src` (sampled at device position + (sx - area.x, sy - area.y)) into the
  // target over coverage.area, with paint alpha scaling the source and coverage (and the clip mask) limiting it.
  void composite(pixman_image_t* src, int sx, int sy, Blend mode, float alpha, detail::Coverage coverage,
                 bool useClipMask = true);
  // Clamps colour to alpha over a device rectangle of the target (after filters with negative lobes).
  void clampArea(IRect area);
  // Rasterises a path (fill or stroke per paint) under matrix m into an A8 scratch over `area`.
  uint8_t* rasterize(const Path& path, const Matrix& mtx, const Paint* strokeP, bool aa, bool evenOdd,
                     const IRect& area, std::vector<uint8_t>& buf, int* stride);
  // Device area a path draw may touch, limited to the clip.
  IRect pathArea(const Path& path, const Matrix& mtx, const Paint* strokeP, bool clipped = true);
};

namespace detail {

// How far (device pixels) a chain of blurs and shadows can move content; -1 when a step may colour
// transparent pixels (colour matrices, convolution bias), which needs the whole clip as its layer.
inline int filterReach(const ImageFilter& f) {
  double reach = 0;
  for (const auto& s : f.steps) {
    if (s.kind == ImageFilter::Step::Blur) reach += std::ceil(3 * std::max(s.sx, s.sy)) + 1;
    else if (s.kind == ImageFilter::Step::DropShadow)
      reach += std::ceil(3 * std::max(s.sx, s.sy)) + 1 + std::ceil(std::max(std::abs(s.dx), std::abs(s.dy)));
    else return -1;
  }
  return reach > 1e6 ? -1 : int(reach);
}

// Draws through a temporary layer when the paint has an image filter; returns true if it did.
// `drawBounds`: device bounds of what the draw can touch (nullptr = everything).
template <class Draw>
bool viaFilterLayer(Canvas::State& st, const Paint& p, const IRect* drawBounds, Draw&& draw) {
  if (p.imageFilter.empty()) return false;
  IRect box = st.top().clip;
  // A layer just big enough for the draw and what the filter spreads it to gives the same result as one
  // covering the whole clip: beyond that margin the layer is transparent either way.
  const int reach = filterReach(p.imageFilter);
  if (drawBounds && reach >= 0)
    box = box.intersect(
        {drawBounds->x - reach, drawBounds->y - reach, drawBounds->w + 2 * reach, drawBounds->h + 2 * reach});
  if (box.empty()) return true;
  auto px = PixelBuffer::allocate(box.w, box.h, true);
  if (!px) throw std::bad_alloc();  // drawn without its filter, the picture would be another
  {
    // Draw unclipped by the mask into the layer; the clip applies to the filtered result.
    const Frame& t = st.top();
    Frame f;
    f.m = t.m, f.clip = box, f.isLayer = true;
    f.layer = std::make_unique<Layer>();
    f.layer->px = std::move(*px);
    f.layer->dev = box;
    f.layer->img = detail::wrapArgb(f.layer->px.data(), box.w, box.h, f.layer->px.rowBytes());
    st.stack.push_back(std::move(f));
    st.retarget();
  }
  Paint q = p;
  q.imageFilter = {};
  q.blend = Blend::SrcOver;
  q.alpha = 1;
  draw(q);
  Frame f = std::move(st.stack.back());
  st.stack.pop_back();
  st.retarget();
  f.layer->img.reset();
  const ImageRef content = Image::adopt(std::move(f.layer->px));
  const ImageRef out = content ? applyImageFilter(*content, p.imageFilter) : nullptr;
  if (!out) throw std::bad_alloc();  // the filter could not get its pictures
  if (out->width() != box.w || out->height() != box.h) return true;
  auto img = detail::wrapArgb(out->data(), box.w, box.h, out->rowBytes());
  st.composite(img.get(), 0, 0, p.blend, p.alpha, Coverage{box});
  return true;
}

}  // namespace detail
}  // namespace gfx
