// The canvas: every draw becomes "coverage over a device area" (a whole-pixel box, pixel-centre spans, a
// cairo-rasterised A8 mask or an exact polygon mask), the clip mask is multiplied in, and pixman composites
// the source (solid colour, gradient rows or a sampled picture) with the paint's blend mode. Blend modes a
// transparent source does not leave alone (Src, SrcIn, DstIn, Clear ...) interpolate by coverage instead of
// scaling the source, so pixels outside the shape never change. Modulate is blended by hand.
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <emmintrin.h>

#include "canvas_internal.h"
#include "filters.h"
#include "pixel.h"
#include "resample_kernel.h"
#include "rtl/parallel.h"
#include "text.h"

namespace gfx {

using detail::a8Stride;
using detail::PixImage;

namespace {

// Composites bigger than this are split into row bands run in parallel.
constexpr int64_t kBandPixels = 256 * 256;
// Axis-aligned cubic draws at least this big use the two-pass resampler instead of pixman's 16-tap fetch.
constexpr int64_t kTwoPassPixels = 128 * 128;

// Row loop over h rows of a w-wide area: inline for small areas (stamps), row-parallel for big ones.
template <class F>
void forRows(int w, int h, F&& body) {
  if (int64_t(w) * h < kBandPixels)
    body(0, h);
  else
    rtl::parallelFor(0, h, 32, std::function<void(int, int)>(body));
}

pixman_op_t pixmanOp(Blend b) {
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
bool unbounded(Blend b) {
  switch (b) {
    case Blend::Clear: case Blend::Src: case Blend::SrcIn: case Blend::DstIn: case Blend::SrcOut:
    case Blend::DstATop: case Blend::Modulate:
      return true;
    default:
      return false;
  }
}

// Blends that mix the channels (hue, saturation, colour, luminosity).
bool nonSeparable(Blend b) {
  return b == Blend::Hue || b == Blend::Saturation || b == Blend::Color || b == Blend::Luminosity;
}

uint8_t alphaByte(float a) { return uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)); }

// Whole-pixel box of the pixels whose centres lie inside r (non-anti-aliased edges).
IRect centreBox(float l, float t, float r, float b) {
  auto lo = [](float v) { return double(std::ceil(double(v) - 0.5)); };
  const double x0 = lo(l), y0 = lo(t), x1 = lo(r), y1 = lo(b);
  const double lim = 1 << 30;
  const auto X0 = int(std::clamp(x0, -lim, lim)), Y0 = int(std::clamp(y0, -lim, lim));
  const auto X1 = int(std::clamp(x1, -lim, lim)), Y1 = int(std::clamp(y1, -lim, lim));
  return {X0, Y0, std::max(0, X1 - X0), std::max(0, Y1 - Y0)};
}

IRect roundOut(const Rect& r, float pad = 0) {
  // Bounds far beyond any picture are cut to +-2^29 so that widths still fit an int; NaN draws nothing.
  if (std::isnan(r.l) || std::isnan(r.t) || std::isnan(r.r) || std::isnan(r.b)) return {0, 0, 0, 0};
  const double lim = double(1 << 29);
  const auto l = int(std::clamp(std::floor(double(r.l) - pad), -lim, lim));
  const auto t = int(std::clamp(std::floor(double(r.t) - pad), -lim, lim));
  const auto rr = int(std::clamp(std::ceil(double(r.r) + pad), -lim, lim));
  const auto b = int(std::clamp(std::ceil(double(r.b) + pad), -lim, lim));
  return {l, t, std::max(0, rr - l), std::max(0, b - t)};
}

Rect mapBounds(const Matrix& m, const Rect& r) {
  const Point p[4] = {m.map({r.l, r.t}), m.map({r.r, r.t}), m.map({r.r, r.b}), m.map({r.l, r.b})};
  Rect o{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const auto& q : p) o = {std::min(o.l, q.x), std::min(o.t, q.y), std::max(o.r, q.x), std::max(o.b, q.y)};
  return o;
}

bool isWhole(float v) { return std::abs(v - std::nearbyint(v)) < 1e-4f; }

bool finiteMatrix(const Matrix& m) {
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  return std::isfinite(det) && det != 0 && std::isfinite(m.tx) && std::isfinite(m.ty);
}

// device -> source transform for pixman, computed in double from the forward matrix.
bool pixmanInverse(const Matrix& m, pixman_transform_t* t) {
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

void buildCairoPath(cairo_t* cr, const Path& path) {
  Point cur{}, start{};
  for (const auto& v : path.verbs()) {
    switch (v.kind) {
      case Path::Verb::Move:
        cairo_move_to(cr, v.p[0].x, v.p[0].y);
        cur = start = v.p[0];
        break;
      case Path::Verb::Line:
        cairo_line_to(cr, v.p[0].x, v.p[0].y);
        cur = v.p[0];
        break;
      case Path::Verb::Quad: {
        // Exact degree elevation of the quadratic.
        const Point q = v.p[0], e = v.p[1];
        const double c1x = cur.x + 2.0 / 3.0 * (q.x - cur.x), c1y = cur.y + 2.0 / 3.0 * (q.y - cur.y);
        const double c2x = e.x + 2.0 / 3.0 * (q.x - e.x), c2y = e.y + 2.0 / 3.0 * (q.y - e.y);
        cairo_curve_to(cr, c1x, c1y, c2x, c2y, e.x, e.y);
        cur = e;
        break;
      }
      case Path::Verb::Cubic:
        cairo_curve_to(cr, v.p[0].x, v.p[0].y, v.p[1].x, v.p[1].y, v.p[2].x, v.p[2].y);
        cur = v.p[2];
        break;
      case Path::Verb::Close:
        cairo_close_path(cr);
        cur = start;
        break;
    }
  }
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

void lerpRow(uint32_t* d, const uint32_t* t, const uint8_t* m, int n) {
  for (int x = 0; x < n; ++x) {
    const unsigned c = m[x];
    if (c == 0) continue;
    if (c == 255) {
      d[x] = t[x];
      continue;
    }
    const uint32_t a = d[x], b = t[x];
    uint32_t o = 0;
    for (int s = 0; s < 32; s += 8)
      o |= uint32_t(mulDiv255((b >> s) & 0xFF, c) + mulDiv255((a >> s) & 0xFF, 255 - c)) << s;
    d[x] = o;
  }
}

}  // namespace

struct Canvas::State {
  Surface* surface = nullptr;
  PixImage surfaceImg;
  std::vector<Frame> stack;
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

  Frame& top() { return stack.back(); }

  void retarget() {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->layer) {
        Layer& l = *it->layer;
        tpx = l.px.data(), tstride = l.px.stridePixels(), tdev = l.dev, timg = l.img.get();
        return;
      }
    tpx = surface->data(), tstride = size_t(surface->width()), tdev = surface->bounds(), timg = surfaceImg.get();
  }

  uint32_t* targetAt(int devX, int devY) { return tpx + size_t(devY - tdev.y) * tstride + size_t(devX - tdev.x); }

  uint8_t* scratchA8(std::vector<uint8_t>& buf, const IRect& a, int* stride) {
    *stride = a8Stride(a.w);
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
           int my, int dx, int dy, int w, int h) {
    if (int64_t(w) * h < kBandPixels) {
      pixman_image_composite32(op, src, mask, dst, sx, sy, mx, my, dx, dy, w, h);
      return;
    }
    // The first row runs alone so pixman validates the images before several threads read them.
    pixman_image_composite32(op, src, mask, dst, sx, sy, mx, my, dx, dy, w, 1);
    rtl::parallelFor(1, h, 32, [&](int lo, int hi) {
      pixman_image_composite32(op, src, mask, dst, sx, sy + lo, mx, my + lo, dx, dy + lo, w, hi - lo);
    });
  }

  // The heart of every draw: blends `src` (sampled at device position + (sx - area.x, sy - area.y)) into the
  // target over cov.area, with paint alpha scaling the source and coverage (and the clip mask) limiting it.
  void composite(pixman_image_t* src, int sx, int sy, Blend mode, float alpha, Coverage cov, bool useClipMask = true) {
    const IRect A = cov.area.intersect(top().clip);
    if (A.empty() || mode == Blend::Dst) return;
    if (A.x != cov.area.x || A.y != cov.area.y) {
      if (cov.a8) cov.a8 += size_t(A.y - cov.area.y) * size_t(cov.stride) + size_t(A.x - cov.area.x);
      sx += A.x - cov.area.x, sy += A.y - cov.area.y;
    }
    const ClipMask* cm = useClipMask ? top().mask.get() : nullptr;
    uint8_t* m = cov.a8;
    int ms = cov.stride;
    if (cm) {
      if (!m) {
        m = scratchA8(this->cov, A, &ms);
        forRows(A.w, A.h, [&](int lo, int hi) {
          for (int y = lo; y < hi; ++y) std::memcpy(m + size_t(y) * ms, cm->at(A.x, A.y + y), size_t(A.w));
        });
      } else {
        forRows(A.w, A.h, [&](int lo, int hi) {
          for (int y = lo; y < hi; ++y) {
            uint8_t* r = m + size_t(y) * ms;
            const uint8_t* c = cm->at(A.x, A.y + y);
            for (int x = 0; x < A.w; ++x) r[x] = mulDiv255(r[x], c[x]);
          }
        });
      }
    }
    const uint8_t a8 = alphaByte(alpha);
    const int dx = A.x - tdev.x, dy = A.y - tdev.y;

    if (!unbounded(mode)) {
      if (a8 == 0) return;
      if (nonSeparable(mode) && (m || a8 < 255)) {
        // pixman weighs a masked hue/saturation/colour/luminosity blend channel by channel (greens turn
        // purple). These blends are linear in the source's strength, so blend at full strength into a
        // copy and move each pixel toward it by coverage x paint alpha.
        uint32_t* t = scratchArgb(A);
        forRows(A.w, A.h, [&](int lo, int hi) {
          for (int y = lo; y < hi; ++y) std::memcpy(t + size_t(y) * A.w, targetAt(A.x, A.y + y), size_t(A.w) * 4);
        });
        auto full = detail::wrapArgb(t, A.w, A.h, size_t(A.w) * 4);
        run(pixmanOp(mode), src, nullptr, full.get(), sx, sy, 0, 0, 0, 0, A.w, A.h);
        forRows(A.w, A.h, [&](int lo, int hi) {
          std::vector<uint8_t> k(size_t(A.w), a8);
          for (int y = lo; y < hi; ++y) {
            if (m) {
              const uint8_t* c = m + size_t(y) * ms;
              for (int x = 0; x < A.w; ++x) k[size_t(x)] = mulDiv255(c[x], a8);
            }
            lerpRow(targetAt(A.x, A.y + y), t + size_t(y) * A.w, k.data(), A.w);
          }
        });
        return;
      }
      PixImage maskImg;
      if (m) {
        if (a8 < 255)
          forRows(A.w, A.h, [&](int lo, int hi) {
            for (int y = lo; y < hi; ++y) {
              uint8_t* r = m + size_t(y) * ms;
              for (int x = 0; x < A.w; ++x) r[x] = mulDiv255(r[x], a8);
            }
          });
        maskImg = detail::wrapA8(m, A.w, A.h, ms);
      } else if (a8 < 255) {
        maskImg = detail::solidFill(uint32_t(a8) << 24);
      }
      run(pixmanOp(mode), src, maskImg.get(), timg, sx, sy, 0, 0, dx, dy, A.w, A.h);
      return;
    }

    if (mode == Blend::Clear) {
      if (!m) {
        pixman_image_composite32(PIXMAN_OP_CLEAR, src, nullptr, timg, 0, 0, 0, 0, dx, dy, A.w, A.h);
        return;
      }
      forRows(A.w, A.h, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
          uint32_t* d = targetAt(A.x, A.y + y);
          const uint8_t* c = m + size_t(y) * ms;
          for (int x = 0; x < A.w; ++x) {
            const unsigned k = 255u - c[x];
            const uint32_t p = d[x];
            d[x] = argb(mulDiv255(p >> 24, k), mulDiv255((p >> 16) & 0xFF, k), mulDiv255((p >> 8) & 0xFF, k),
                        mulDiv255(p & 0xFF, k));
          }
        }
      });
      return;
    }

    PixImage alphaMask = a8 < 255 ? detail::solidFill(uint32_t(a8) << 24) : nullptr;
    if (mode == Blend::Modulate) {
      // S * D on all four channels: render the scaled source, then multiply by hand.
      uint32_t* t = scratchArgb(A);
      auto timgTmp = detail::wrapArgb(t, A.w, A.h, size_t(A.w) * 4);
      run(PIXMAN_OP_SRC, src, alphaMask.get(), timgTmp.get(), sx, sy, 0, 0, 0, 0, A.w, A.h);
      forRows(A.w, A.h, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
          uint32_t* d = targetAt(A.x, A.y + y);
          const uint32_t* s = t + size_t(y) * A.w;
          const uint8_t* c = m ? m + size_t(y) * ms : nullptr;
          for (int x = 0; x < A.w; ++x) {
            const uint32_t p = d[x], q = s[x];
            uint32_t o = 0;
            for (int b = 0; b < 32; b += 8) o |= uint32_t(mulDiv255((p >> b) & 0xFF, (q >> b) & 0xFF)) << b;
            if (c) {
              const unsigned k = c[x];
              uint32_t l = 0;
              for (int b = 0; b < 32; b += 8)
                l |= uint32_t(mulDiv255((o >> b) & 0xFF, k) + mulDiv255((p >> b) & 0xFF, 255 - k)) << b;
              o = l;
            }
            d[x] = o;
          }
        }
      });
      return;
    }
    if (!m) {
      run(pixmanOp(mode), src, alphaMask.get(), timg, sx, sy, 0, 0, dx, dy, A.w, A.h);
      return;
    }
    // Partial coverage: blend into a copy, then move each pixel toward the blended one by its coverage.
    uint32_t* t = scratchArgb(A);
    forRows(A.w, A.h, [&](int lo, int hi) {
      for (int y = lo; y < hi; ++y) std::memcpy(t + size_t(y) * A.w, targetAt(A.x, A.y + y), size_t(A.w) * 4);
    });
    auto timgTmp = detail::wrapArgb(t, A.w, A.h, size_t(A.w) * 4);
    run(pixmanOp(mode), src, alphaMask.get(), timgTmp.get(), sx, sy, 0, 0, 0, 0, A.w, A.h);
    forRows(A.w, A.h, [&](int lo, int hi) {
      for (int y = lo; y < hi; ++y) lerpRow(targetAt(A.x, A.y + y), t + size_t(y) * A.w, m + size_t(y) * ms, A.w);
    });
  }

  // Clamps colour to alpha over a device rectangle of the target (after filters with negative lobes).
  void clampArea(IRect A) {
    A = A.intersect(tdev);
    if (A.empty()) return;
    forRows(A.w, A.h, [&](int lo, int hi) {
      for (int y = A.y + lo; y < A.y + hi; ++y) {
        uint32_t* d = targetAt(A.x, y);
        for (int x = 0; x < A.w; ++x) d[x] = clampToAlpha(d[x]);
      }
    });
  }

  // Rasterises a path (fill or stroke per paint) under matrix m into an A8 scratch over `area`.
  uint8_t* rasterize(const Path& path, const Matrix& mtx, const Paint* strokeP, bool aa, bool evenOdd, const IRect& area,
                     std::vector<uint8_t>& buf, int* stride) {
    uint8_t* a8 = scratchA8(buf, area, stride);
    std::memset(a8, 0, size_t(*stride) * size_t(area.h));
    detail::CairoSurfacePtr s(cairo_image_surface_create_for_data(a8, CAIRO_FORMAT_A8, area.w, area.h, *stride));
    detail::CairoPtr cr(cairo_create(s.get()));
    cairo_set_antialias(cr.get(), aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    const cairo_matrix_t cm{mtx.a, mtx.b, mtx.c, mtx.d, double(mtx.tx) - area.x, double(mtx.ty) - area.y};
    cairo_set_matrix(cr.get(), &cm);
    buildCairoPath(cr.get(), path);
    if (!strokeP) {
      cairo_set_fill_rule(cr.get(), evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr.get());
    } else {
      const Paint& p = *strokeP;
      cairo_set_line_cap(cr.get(), p.cap == Paint::RoundCap    ? CAIRO_LINE_CAP_ROUND
                                   : p.cap == Paint::SquareCap ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr.get(), p.join == Paint::RoundJoin ? CAIRO_LINE_JOIN_ROUND
                                    : p.join == Paint::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr.get(), p.miterLimit);
      if (!p.dash.empty()) {
        std::vector<double> d(p.dash.begin(), p.dash.end());
        cairo_set_dash(cr.get(), d.data(), int(d.size()), 0);
      }
      if (p.strokeWidth > 0) {
        cairo_set_line_width(cr.get(), p.strokeWidth);
      } else {
        // Hairline: one device pixel whatever the matrix.
        cairo_identity_matrix(cr.get());
        cairo_set_line_width(cr.get(), 1);
      }
      cairo_stroke(cr.get());
    }
    cairo_surface_flush(s.get());
    return a8;
  }

  // Device area a path draw may touch, limited to the clip.
  IRect pathArea(const Path& path, const Matrix& mtx, const Paint* strokeP, bool clipped = true) {
    Rect b = path.bounds();
    float pad = 1;
    if (strokeP) {
      const float hw = strokeP->strokeWidth / 2;
      const float k = std::max(strokeP->join == Paint::Miter ? std::max(strokeP->miterLimit, 1.0f) : 1.0f, 1.5f);
      b = {b.l - hw * k, b.t - hw * k, b.r + hw * k, b.b + hw * k};
      pad = 2;
    }
    const IRect r = roundOut(mapBounds(mtx, b), pad);
    return clipped ? r.intersect(top().clip) : r;
  }
};

namespace {

// Gradient colours for t in 0..1, interpolated straight, then premultiplied. The rows are generated here
// rather than by pixman so that the colour filter can run on them and the stop handling is ours.
constexpr int kLut = 1024;
std::vector<uint32_t> gradientLut(const Shader& s) {
  std::vector<uint32_t> lut(kLut);
  const size_t n = s.colors.size();
  std::vector<float> pos(n);
  for (size_t i = 0; i < n; ++i)
    pos[i] = s.stops.size() == n ? s.stops[i] : (n > 1 ? float(i) / float(n - 1) : 0.0f);
  for (int i = 0; i < kLut; ++i) {
    const float t = float(i) / float(kLut - 1);
    Color c;
    if (n == 1 || t <= pos[0]) {
      c = s.colors[0];
    } else if (t >= pos[n - 1]) {
      c = s.colors[n - 1];
    } else {
      size_t k = 1;
      while (k < n - 1 && t > pos[k]) ++k;
      const float span = pos[k] - pos[k - 1];
      const float f = span > 0 ? (t - pos[k - 1]) / span : 1.0f;
      const Color a = s.colors[k - 1], b = s.colors[k];
      auto mix = [f](unsigned x, unsigned y) { return unsigned(std::lround(float(x) + (float(y) - float(x)) * f)); };
      c = argb(mix(alphaOf(a), alphaOf(b)), mix(redOf(a), redOf(b)), mix(greenOf(a), greenOf(b)),
               mix(blueOf(a), blueOf(b)));
    }
    lut[size_t(i)] = premultiply(c);
  }
  return lut;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

Canvas::Canvas(Surface& target) : st_(std::make_unique<State>()) {
  st_->surface = &target;
  st_->surfaceImg = detail::wrapArgb(target.data(), target.width(), target.height(), target.rowBytes());
  Frame f;
  f.clip = target.bounds();
  st_->stack.push_back(std::move(f));
  st_->retarget();
}

Canvas::~Canvas() {
  while (st_->stack.size() > 1) restore();
}

int Canvas::width() const { return st_->surface->width(); }
int Canvas::height() const { return st_->surface->height(); }

void Canvas::save() {
  const Frame& t = st_->top();
  Frame f;
  f.m = t.m, f.clip = t.clip, f.mask = t.mask;
  st_->stack.push_back(std::move(f));
}

int Canvas::saveCount() const { return int(st_->stack.size()); }

void Canvas::restore() {
  if (st_->stack.size() <= 1) return;
  Frame f = std::move(st_->stack.back());
  st_->stack.pop_back();
  st_->retarget();
  if (f.layer && f.layer->img) {
    Layer& l = *f.layer;
    // The layer's content is already clipped; merge it without applying the clip mask a second time.
    st_->composite(l.img.get(), 0, 0, Blend::SrcOver, l.alpha, Coverage{l.dev}, false);
  }
}

void Canvas::saveLayer(const Rect* bounds, const ImageFilter* backdrop, float alpha) {
  save();
  Frame& f = st_->top();
  f.isLayer = true;
  IRect box = f.clip;
  if (bounds) box = box.intersect(roundOut(mapBounds(f.m, *bounds)));
  f.clip = box;
  if (box.empty()) return;
  auto px = PixelBuffer::allocate(box.w, box.h, true);
  if (!px) {
    f.clip = {box.x, box.y, 0, 0};
    return;
  }
  auto layer = std::make_unique<Layer>();
  layer->px = std::move(*px);
  layer->dev = box;
  layer->alpha = alpha;
  if (backdrop && !backdrop->empty()) {
    auto copy = PixelBuffer::allocate(box.w, box.h, false);
    if (copy) {
      for (int y = 0; y < box.h; ++y)
        std::memcpy(copy->row(y), st_->targetAt(box.x, box.y + y), size_t(box.w) * 4);
      const ImageRef src = Image::adopt(std::move(*copy));
      const ImageRef filtered = applyImageFilter(*src, *backdrop);
      if (filtered && filtered->width() == box.w && filtered->height() == box.h) {
        const ClipMask* cm = f.mask.get();
        for (int y = 0; y < box.h; ++y) {
          uint32_t* d = layer->px.row(y);
          std::memcpy(d, filtered->row(y), size_t(box.w) * 4);
          if (cm) {
            const uint8_t* c = cm->at(box.x, box.y + y);
            for (int x = 0; x < box.w; ++x) {
              const uint32_t p = d[x];
              const unsigned k = c[x];
              d[x] = argb(mulDiv255(p >> 24, k), mulDiv255((p >> 16) & 0xFF, k), mulDiv255((p >> 8) & 0xFF, k),
                          mulDiv255(p & 0xFF, k));
            }
          }
        }
      }
    }
  }
  layer->img = detail::wrapArgb(layer->px.data(), box.w, box.h, layer->px.rowBytes());
  f.layer = std::move(layer);
  st_->retarget();
}

void Canvas::translate(float dx, float dy) { concat(Matrix::translate(dx, dy)); }
void Canvas::scale(float sx, float sy) { concat(Matrix::scale(sx, sy)); }
void Canvas::rotateDeg(float deg) { concat(Matrix::rotateDeg(deg)); }
void Canvas::rotateRad(float rad) { concat(Matrix::rotateRad(rad)); }
void Canvas::concat(const Matrix& m) { st_->top().m = m.then(st_->top().m); }
void Canvas::setMatrix(const Matrix& m) { st_->top().m = m; }
const Matrix& Canvas::matrix() const { return st_->top().m; }

void Canvas::clipRect(Rect r, bool antiAlias) {
  Frame& f = st_->top();
  if (f.m.isAxisAligned()) {
    const Rect d = mapBounds(f.m, r);
    if (!antiAlias || (isWhole(d.l) && isWhole(d.t) && isWhole(d.r) && isWhole(d.b))) {
      f.clip = f.clip.intersect(centreBox(d.l, d.t, d.r, d.b));
      return;
    }
  }
  Path p;
  p.addRect(r);
  clipPath(p, antiAlias);
}

void Canvas::clipRoundRect(Rect r, float rx, float ry, bool antiAlias) {
  Path p;
  p.addRoundRect(r, rx, ry);
  clipPath(p, antiAlias);
}

void Canvas::clipPath(const Path& path, bool antiAlias) {
  Frame& f = st_->top();
  if (!finiteMatrix(f.m) || path.empty()) {
    f.clip = {f.clip.x, f.clip.y, 0, 0};
    return;
  }
  const IRect box = roundOut(mapBounds(f.m, path.bounds()), 1).intersect(f.clip);
  if (box.empty()) {
    f.clip = {f.clip.x, f.clip.y, 0, 0};
    return;
  }
  auto mask = std::make_shared<ClipMask>();
  mask->bounds = box;
  int stride = 0;
  std::vector<uint8_t> buf;
  st_->rasterize(path, f.m, nullptr, antiAlias, path.evenOdd, box, buf, &stride);
  mask->stride = stride;
  mask->a8 = std::move(buf);
  if (f.mask) {
    for (int y = box.y; y < box.bottom(); ++y) {
      uint8_t* r = mask->a8.data() + size_t(y - box.y) * size_t(stride);
      const uint8_t* o = f.mask->at(box.x, y);
      for (int x = 0; x < box.w; ++x) r[x] = mulDiv255(r[x], o[x]);
    }
  }
  f.clip = box;
  f.mask = std::move(mask);
}

// Paint sources for geometry: a solid colour or a gradient rendered over the draw's area.
namespace {
struct PaintSource {
  PixImage img;
  std::optional<PixelBuffer> px;
  int sx = 0, sy = 0;
};

uint32_t filteredColor(uint32_t premul, const ColorFilter& cf) {
  if (cf.kind == ColorFilter::None) return premul;
  auto px = PixelBuffer::allocate(1, 1, false);
  if (!px) return premul;
  px->data()[0] = premul;
  PixelBuffer& b = *px;
  applyColorFilterInPlace(b, cf);
  return b.data()[0];
}

PaintSource makeSource(const Paint& p, const Matrix& m, const IRect& A) {
  PaintSource s;
  if (p.shader.kind == Shader::None || p.shader.colors.empty()) {
    s.img = detail::solidFill(filteredColor(premultiply(p.color), p.colorFilter));
    return s;
  }
  const auto inv = m.inverted();
  s.px = PixelBuffer::allocate(std::max(A.w, 1), std::max(A.h, 1), false);
  if (!s.px || !inv) {
    s.img = detail::solidFill(0);
    return s;
  }
  const auto lut = gradientLut(p.shader);
  const Shader& sh = p.shader;
  const double dx = sh.p1.x - sh.p0.x, dy = sh.p1.y - sh.p0.y;
  const double len2 = dx * dx + dy * dy;
  const double invR = sh.radius > 0 ? 1.0 / sh.radius : 0;
  const Matrix im = *inv;
  PixelBuffer& buf = *s.px;
  forRows(A.w, A.h, [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* d = buf.row(y);
      const double py = A.y + y + 0.5;
      for (int x = 0; x < A.w; ++x) {
        const double px = A.x + x + 0.5;
        const double lx = im.a * px + im.c * py + im.tx - sh.p0.x;
        const double ly = im.b * px + im.d * py + im.ty - sh.p0.y;
        double t;
        if (sh.kind == Shader::Linear)
          t = len2 > 0 ? (lx * dx + ly * dy) / len2 : 0;
        else
          t = invR > 0 ? std::sqrt(lx * lx + ly * ly) * invR : 1;
        t = std::clamp(t, 0.0, 1.0);
        // t is never negative, so adding a half and truncating rounds as lround does, without its call.
        d[x] = lut[size_t(t * (kLut - 1) + 0.5)];
      }
    }
  });
  if (p.colorFilter.kind != ColorFilter::None) applyColorFilterInPlace(buf, p.colorFilter);
  s.img = detail::wrapArgb(buf.data(), buf.width(), buf.height(), buf.rowBytes());
  s.sx = -A.x;
  s.sy = -A.y;
  return s;
}
}  // namespace

namespace {

// Exact-area anti-aliased coverage of a simple polygon lying inside `area` (signed-area accumulation:
// each edge adds its covered fraction to the cells it crosses, a running sum per row gives coverage).
// Much cheaper than a cairo context for the small rotated rectangles of stamp draws.
// Also records each row's span of non-zero coverage.
void polygonCoverage(const Point* pts, int n, const IRect& area, uint8_t* out, int stride, std::vector<float>& acc,
                     std::vector<std::pair<int, int>>& spans) {
  const int w = area.w, h = area.h;
  acc.assign(size_t(w + 2) * size_t(h), 0.0f);
  spans.resize(size_t(h));
  for (int i = 0; i < n; ++i) {
    double x0 = pts[i].x - area.x, y0 = pts[i].y - area.y;
    double x1 = pts[(i + 1) % n].x - area.x, y1 = pts[(i + 1) % n].y - area.y;
    if (y0 == y1) continue;
    double dir = 1;
    if (y0 > y1) {
      std::swap(x0, x1), std::swap(y0, y1);
      dir = -1;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    const int yStart = std::max(0, int(std::floor(y0))), yEnd = std::min(h, int(std::ceil(y1)));
    if (y0 < yStart) x += dxdy * (yStart - y0);
    for (int y = yStart; y < yEnd; ++y) {
      float* row = acc.data() + size_t(y) * size_t(w + 2);
      const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
      const double xnext = x + dxdy * dy;
      const double d = dy * dir;
      const double xa = std::clamp(std::min(x, xnext), 0.0, double(w)), xb = std::clamp(std::max(x, xnext), 0.0, double(w));
      const double xaf = std::floor(xa), xbc = std::ceil(xb);
      const int xai = int(xaf), xbi = int(xbc);
      if (xbi <= xai + 1) {
        const double xm = 0.5 * (xa + xb) - xaf;
        row[xai] += float(d - d * xm);
        row[xai + 1] += float(d * xm);
      } else {
        const double sl = 1.0 / (xb - xa);
        const double f0 = xa - xaf;
        const double a0 = 0.5 * sl * (1 - f0) * (1 - f0);
        const double f1 = xb - xbc + 1;
        const double am = 0.5 * sl * f1 * f1;
        row[xai] += float(d * a0);
        if (xbi == xai + 2) {
          row[xai + 1] += float(d * (1 - a0 - am));
        } else {
          const double a1 = sl * (1.5 - f0);
          row[xai + 1] += float(d * (a1 - a0));
          for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += float(d * sl);
          const double a2 = a1 + (xbi - xai - 3) * sl;
          row[xbi - 1] += float(d * (1 - a2 - am));
        }
        row[xbi] += float(d * am);
      }
      x = xnext;
    }
  }
  for (int y = 0; y < h; ++y) {
    const float* row = acc.data() + size_t(y) * size_t(w + 2);
    uint8_t* o = out + size_t(y) * size_t(stride);
    float sum = 0;
    int first = w, last = 0;
    for (int x = 0; x < w; ++x) {
      sum += row[x];
      const auto v = uint8_t(std::min(1.0f, std::abs(sum)) * 255.0f + 0.5f);
      o[x] = v;
      if (v) first = std::min(first, x), last = x + 1;
    }
    spans[size_t(y)] = first < last ? std::pair{first, last} : std::pair{0, 0};
  }
}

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

// For each row of `area`, the columns [x0, x1) (relative to area.x) whose pixel centres map inside r.
void centreSpans(const InverseMap& im, const Rect& r, const IRect& area, std::vector<std::pair<int, int>>& spans) {
  spans.resize(size_t(area.h));
  for (int y = 0; y < area.h; ++y) {
    const double yc = area.y + y + 0.5;
    double lo = area.x, hi = area.right();  // X range (device) as reals: lo <= X < hi
    // Constraint: L <= c0 + k * (X + 0.5) < R.
    auto limit = [&](double c0, double k, double L, double R) {
      if (k == 0) {
        if (!(c0 >= L && c0 < R)) hi = lo;
        return;
      }
      double a = (L - c0) / k - 0.5, b = (R - c0) / k - 0.5;
      if (k > 0) {
        lo = std::max(lo, std::ceil(a));
        hi = std::min(hi, std::ceil(b));
      } else {
        lo = std::max(lo, std::floor(b) + 1);
        hi = std::min(hi, std::floor(a) + 1);
      }
    };
    limit(im.c * yc + im.tx, im.a, r.l, r.r);
    limit(im.d * yc + im.ty, im.b, r.t, r.b);
    const int x0 = int(std::clamp(lo, double(area.x), double(area.right()))) - area.x;
    const int x1 = int(std::clamp(hi, double(area.x), double(area.right()))) - area.x;
    spans[size_t(y)] = {x0, std::max(x0, x1)};
  }
}

// Premultiplied pixels of the picture sampled at each device pixel of `area` (nearest or bilinear with
// 8-bit weights, edges clamped), optionally multiplied channel by channel with `tint`; zero outside the spans.
// pixman's own fetcher for rotated bilinear draws is its slow generic path; this one is several times faster.
void sampleArgb(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                const std::vector<std::pair<int, int>>* spans, uint32_t* out, size_t outStride, const uint32_t* tint) {
  const int W = img.width(), H = img.height();
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const __m128i tintV = tint ? _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(*tint)), zero) : zero;
  auto body = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint32_t* o = out + size_t(y) * outStride;
      int x0 = 0, x1 = area.w;
      if (spans) {
        x0 = (*spans)[size_t(y)].first, x1 = (*spans)[size_t(y)].second;
        std::fill(o, o + x0, 0u);
        std::fill(o + x1, o + area.w, 0u);
      }
      const double yc = area.y + y + 0.5;
      const double off = linear ? 0.5 : 0.0;
      const double u0 = im.a * (area.x + x0 + 0.5) + im.c * yc + im.tx - off;
      const double v0 = im.b * (area.x + x0 + 0.5) + im.d * yc + im.ty - off;
      int64_t U = int64_t(std::floor(u0 * 65536.0)), V = int64_t(std::floor(v0 * 65536.0));
      const auto dU = int64_t(std::llround(im.a * 65536.0)), dV = int64_t(std::llround(im.b * 65536.0));
      for (int x = x0; x < x1; ++x, U += dU, V += dV) {
        const int ix = int(U >> 16), iy = int(V >> 16);
        __m128i px;  // 16-bit lanes: b g r a
        if (!linear) {
          px = _mm_unpacklo_epi8(
              _mm_cvtsi32_si128(int(img.row(std::clamp(iy, 0, H - 1))[std::clamp(ix, 0, W - 1)])), zero);
        } else {
          __m128i top, bot;  // two horizontal neighbours each, 8 bytes
          if (unsigned(ix) < unsigned(W - 1) && unsigned(iy) < unsigned(H - 1)) {
            top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(img.row(iy) + ix));
            bot = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(img.row(iy + 1) + ix));
          } else {
            const int xa = std::clamp(ix, 0, W - 1), xb = std::clamp(ix + 1, 0, W - 1);
            const uint32_t* ra = img.row(std::clamp(iy, 0, H - 1));
            const uint32_t* rb = img.row(std::clamp(iy + 1, 0, H - 1));
            top = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(ra[xa])), _mm_cvtsi32_si128(int(ra[xb])));
            bot = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(rb[xa])), _mm_cvtsi32_si128(int(rb[xb])));
          }
          const auto fx = int16_t((U >> 8) & 0xFF), fy = int16_t((V >> 8) & 0xFF);
          const __m128i wy0 = _mm_set1_epi16(int16_t(256 - fy)), wy1 = _mm_set1_epi16(fy);
          // Vertical blend of both columns at once, then horizontal.
          __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wy0),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(bot, zero), wy1));
          v = _mm_srli_epi16(_mm_add_epi16(v, round), 8);
          const __m128i h = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(int16_t(256 - fx))),
                                          _mm_mullo_epi16(_mm_srli_si128(v, 8), _mm_set1_epi16(fx)));
          px = _mm_srli_epi16(_mm_add_epi16(h, round), 8);
        }
        if (tint) {
          // Exact rounded x*y/255 per channel.
          const __m128i t = _mm_add_epi16(_mm_mullo_epi16(px, tintV), round);
          px = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        }
        o[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
      }
    }
  };
  forRows(area.w, area.h, body);
}

// Alpha of the picture sampled at each device pixel of `area` (nearest or bilinear, edges clamped),
// zero outside the spans when given.
void sampleAlpha(const Image& img, const InverseMap& im, bool linear, const IRect& area,
                 const std::vector<std::pair<int, int>>* spans, uint8_t* out, int stride) {
  const int W = img.width(), H = img.height();
  const uint8_t* base = reinterpret_cast<const uint8_t*>(img.data()) + 3;  // alpha byte of each word
  const size_t rowBytes = img.rowBytes();
  auto alphaAt = [&](int x, int y) { return unsigned(base[size_t(y) * rowBytes + size_t(x) * 4]); };
  auto body = [&](int lo, int hi) {
    for (int y = lo; y < hi; ++y) {
      uint8_t* o = out + size_t(y) * stride;
      int x0 = 0, x1 = area.w;
      if (spans) {
        x0 = (*spans)[size_t(y)].first, x1 = (*spans)[size_t(y)].second;
        std::memset(o, 0, size_t(x0));
        std::memset(o + x1, 0, size_t(area.w - x1));
      }
      const double yc = area.y + y + 0.5;
      const double off = linear ? 0.5 : 0.0;
      // 16.16 fixed-point walk along the row.
      const double u0 = im.a * (area.x + x0 + 0.5) + im.c * yc + im.tx - off;
      const double v0 = im.b * (area.x + x0 + 0.5) + im.d * yc + im.ty - off;
      int64_t U = int64_t(std::floor(u0 * 65536.0)), V = int64_t(std::floor(v0 * 65536.0));
      const auto dU = int64_t(std::llround(im.a * 65536.0)), dV = int64_t(std::llround(im.b * 65536.0));
      for (int x = x0; x < x1; ++x, U += dU, V += dV) {
        const int ix = int(U >> 16), iy = int(V >> 16);
        if (!linear) {
          o[x] = uint8_t(alphaAt(std::clamp(ix, 0, W - 1), std::clamp(iy, 0, H - 1)));
          continue;
        }
        const unsigned fx = unsigned(U >> 8) & 0xFF, fy = unsigned(V >> 8) & 0xFF;
        unsigned a00, a01, a10, a11;
        if (unsigned(ix) < unsigned(W - 1) && unsigned(iy) < unsigned(H - 1)) {
          const uint8_t* q = base + size_t(iy) * rowBytes + size_t(ix) * 4;
          a00 = q[0], a01 = q[4], a10 = q[rowBytes], a11 = q[rowBytes + 4];
        } else {
          const int xa = std::clamp(ix, 0, W - 1), xb = std::clamp(ix + 1, 0, W - 1);
          const int ya = std::clamp(iy, 0, H - 1), yb = std::clamp(iy + 1, 0, H - 1);
          a00 = alphaAt(xa, ya), a01 = alphaAt(xb, ya), a10 = alphaAt(xa, yb), a11 = alphaAt(xb, yb);
        }
        const unsigned top = a00 * (256 - fx) + a01 * fx;
        const unsigned bot = a10 * (256 - fx) + a11 * fx;
        o[x] = uint8_t((top * (256 - fy) + bot * fy + 32768) >> 16);
      }
    }
  };
  forRows(area.w, area.h, body);
}

}  // namespace

// Draws through a temporary layer when the paint has an image filter; returns true if it did.
namespace {
// How far (device pixels) a chain of blurs and shadows can move content; -1 when a step may colour
// transparent pixels (colour matrices, convolution bias), which needs the whole clip as its layer.
int filterReach(const ImageFilter& f) {
  double reach = 0;
  for (const auto& s : f.steps) {
    if (s.kind == ImageFilter::Step::Blur)
      reach += std::ceil(3 * std::max(s.sx, s.sy)) + 1;
    else if (s.kind == ImageFilter::Step::DropShadow)
      reach += std::ceil(3 * std::max(s.sx, s.sy)) + 1 + std::ceil(std::max(std::abs(s.dx), std::abs(s.dy)));
    else
      return -1;
  }
  return reach > 1e6 ? -1 : int(reach);
}
}  // namespace

// `drawBounds`: device bounds of what the draw can touch (nullptr = everything).
template <class Draw>
static bool viaFilterLayer(Canvas::State& st, const Paint& p, const IRect* drawBounds, Draw&& draw) {
  if (p.imageFilter.empty()) return false;
  IRect box = st.top().clip;
  // A layer just big enough for the draw and what the filter spreads it to gives the same result as one
  // covering the whole clip: beyond that margin the layer is transparent either way.
  const int reach = filterReach(p.imageFilter);
  if (drawBounds && reach >= 0)
    box = box.intersect({drawBounds->x - reach, drawBounds->y - reach, drawBounds->w + 2 * reach,
                         drawBounds->h + 2 * reach});
  if (box.empty()) return true;
  auto px = PixelBuffer::allocate(box.w, box.h, true);
  if (!px) return true;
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
  if (!out || out->width() != box.w || out->height() != box.h) return true;
  auto img = detail::wrapArgb(out->data(), box.w, box.h, out->rowBytes());
  st.composite(img.get(), 0, 0, p.blend, p.alpha, Coverage{box});
  return true;
}

void Canvas::clear(Color c) {
  State& st = *st_;
  auto src = detail::solidFill(premultiply(c));
  st.composite(src.get(), 0, 0, Blend::Src, 1, Coverage{st.top().clip});
}

void Canvas::drawPaint(const Paint& p) {
  State& st = *st_;
  if (viaFilterLayer(st, p, nullptr, [&](const Paint& q) { drawPaint(q); })) return;
  const IRect A = st.top().clip;
  if (A.empty()) return;
  auto s = makeSource(p, st.top().m, A);
  st.composite(s.img.get(), A.x + s.sx, A.y + s.sy, p.blend, p.alpha, Coverage{A});
}

void Canvas::drawRect(Rect r, const Paint& p) {
  State& st = *st_;
  const Matrix& m = st.top().m;
  if (!p.stroke && p.imageFilter.empty() && m.isAxisAligned()) {
    const Rect d = mapBounds(m, r);
    if (!p.antiAlias || (isWhole(d.l) && isWhole(d.t) && isWhole(d.r) && isWhole(d.b))) {
      const IRect A = centreBox(d.l, d.t, d.r, d.b).intersect(st.top().clip);
      if (A.empty()) return;
      auto s = makeSource(p, m, A);
      st.composite(s.img.get(), A.x + s.sx, A.y + s.sy, p.blend, p.alpha, Coverage{A});
      return;
    }
  }
  Path path;
  path.addRect(r);
  drawPath(path, p);
}

void Canvas::drawRoundRect(Rect r, float rx, float ry, const Paint& p) {
  Path path;
  path.addRoundRect(r, rx, ry);
  drawPath(path, p);
}

void Canvas::drawCircle(Point c, float r, const Paint& p) {
  if (!(r > 0)) return;
  Path path;
  path.addCircle(c, r);
  drawPath(path, p);
}

void Canvas::drawOval(Rect oval, const Paint& p) {
  Path path;
  path.addOval(oval);
  drawPath(path, p);
}

void Canvas::drawLine(Point a, Point b, const Paint& p) {
  Paint q = p;
  q.stroke = true;
  Path path;
  path.moveTo(a).lineTo(b);
  drawPath(path, q);
}

void Canvas::drawArc(Rect oval, float startDeg, float sweepDeg, const Paint& p) {
  Path path;
  path.addArc(oval, startDeg, sweepDeg);
  drawPath(path, p);
}

void Canvas::drawPath(const Path& path, const Paint& p) {
  State& st = *st_;
  if (path.empty()) return;
  const Matrix& m = st.top().m;
  if (!finiteMatrix(m)) return;
  const Paint* sp = p.stroke ? &p : nullptr;
  if (!p.imageFilter.empty()) {
    const IRect b = st.pathArea(path, m, sp, false);
    if (viaFilterLayer(st, p, &b, [&](const Paint& q) { drawPath(path, q); })) return;
  }
  const IRect A = st.pathArea(path, m, sp);
  if (A.empty()) return;
  int stride = 0;
  uint8_t* a8 = st.rasterize(path, m, sp, p.antiAlias, path.evenOdd, A, st.cov, &stride);
  auto s = makeSource(p, m, A);
  st.composite(s.img.get(), A.x + s.sx, A.y + s.sy, p.blend, p.alpha, Coverage{A, a8, stride});
}

void Canvas::drawCoverage(const CoverageMask& mask, const Paint& p) {
  State& st = *st_;
  if (mask.empty() || mask.a8.size() < size_t(mask.bounds.w) * size_t(mask.bounds.h)) return;
  if (viaFilterLayer(st, p, &mask.bounds, [&](const Paint& q) { drawCoverage(mask, q); })) return;
  const IRect A = mask.bounds.intersect(st.top().clip);
  if (A.empty()) return;
  int stride = 0;
  uint8_t* a8 = st.scratchA8(st.cov, A, &stride);
  for (int y = 0; y < A.h; ++y)
    std::memcpy(a8 + size_t(y) * stride, &mask.a8[size_t(A.y - mask.bounds.y + y) * size_t(mask.bounds.w) + size_t(A.x - mask.bounds.x)],
                size_t(A.w));
  auto s = makeSource(p, st.top().m, A);
  st.composite(s.img.get(), A.x + s.sx, A.y + s.sy, p.blend, p.alpha, Coverage{A, a8, stride});
}

void Canvas::drawText(std::string_view utf8, Point origin, const Font& font, const Paint& p) {
  if (utf8.empty() || st_->top().clip.empty()) return;
  const CoverageMask m = rasterizeText(utf8, origin, font, st_->top().m, st_->top().clip);
  drawCoverage(m, p);
}

// ---------------------------------------------------------------------------------------------------------
// Pictures.

void Canvas::drawImage(const ImageRef& img, float x, float y, Sampling s, const Paint* p) {
  if (!img) return;
  drawImageRect(img, Rect::xywh(0, 0, float(img->width()), float(img->height())),
                Rect::xywh(x, y, float(img->width()), float(img->height())), s, p);
}

void Canvas::drawImageRect(const ImageRef& img, Rect src, Rect dst, Sampling smp, const Paint* paint) {
  State& st = *st_;
  if (!img || img->width() <= 0 || src.empty() || dst.empty()) return;
  const Paint dflt;
  const Paint& p = paint ? *paint : dflt;
  const Matrix& ctm = st.top().m;
  if (!p.imageFilter.empty()) {
    const IRect b = roundOut(mapBounds(ctm, dst), 1);
    if (viaFilterLayer(st, p, &b, [&](const Paint& q) { drawImageRect(img, src, dst, smp, &q); })) return;
  }
  if (!finiteMatrix(ctm)) return;
  const float kx = dst.width() / src.width(), ky = dst.height() / src.height();
  const Matrix M = Matrix{kx, 0, 0, ky, dst.l - src.l * kx, dst.t - src.t * ky}.then(ctm);
  if (!finiteMatrix(M)) return;

  // Colour filter: SrcIn with a colour only needs the picture's alpha; other filters recolour the picture.
  const ColorFilter& cf = p.colorFilter;
  const bool alphaOnly = cf.kind == ColorFilter::BlendColor && cf.mode == Blend::SrcIn;
  // Modulate with a colour = the colour with the picture as a per-channel mask.
  const bool modulate = cf.kind == ColorFilter::BlendColor && cf.mode == Blend::Modulate;
  const bool copy = std::abs(M.a - 1) < 1e-6f && std::abs(M.d - 1) < 1e-6f && M.b == 0 && M.c == 0 &&
                    isWhole(M.tx) && isWhole(M.ty);
  // Rotated draws with nearest or linear sampling (stamps) are sampled by hand, only inside the spans:
  // the alpha channel alone for SrcIn colouring, all channels (tinted for Modulate) otherwise.
  const bool sampleByHand = !copy && smp.kind != Sampling::Cubic && (alphaOnly || !ctm.isAxisAligned()) &&
                            (alphaOnly || modulate || cf.kind == ColorFilter::None);

  // Coverage of the destination rectangle: a whole-pixel box, pixel-centre spans (no AA) or a cairo mask (AA).
  Coverage cov;
  if (ctm.isAxisAligned()) {
    const Rect d = mapBounds(ctm, dst);
    if (!p.antiAlias || (isWhole(d.l) && isWhole(d.t) && isWhole(d.r) && isWhole(d.b)))
      cov.area = centreBox(d.l, d.t, d.r, d.b).intersect(st.top().clip);
  }
  const bool boxOnly = !cov.area.empty();
  const InverseMap inv(M);
  bool haveSpans = false, aaSpans = false;
  if (!boxOnly) {
    Path rp;
    rp.addRect(dst);
    cov.area = st.pathArea(rp, ctm, nullptr);
    if (cov.area.empty()) return;
    if (!p.antiAlias) {
      centreSpans(inv, src, cov.area, st.spans);
      haveSpans = true;
      if (!(sampleByHand && (alphaOnly || !unbounded(p.blend)))) cov.a8 = st.scratchA8(st.cov, cov.area, &cov.stride);
      for (int y = 0; cov.a8 && y < cov.area.h; ++y) {
        uint8_t* r = cov.a8 + size_t(y) * cov.stride;
        const auto [x0, x1] = st.spans[size_t(y)];
        std::memset(r, 0, size_t(cov.area.w));
        if (x1 > x0) std::memset(r + x0, 255, size_t(x1 - x0));
      }
    } else {
      const Point quad[4] = {ctm.map({dst.l, dst.t}), ctm.map({dst.r, dst.t}), ctm.map({dst.r, dst.b}),
                             ctm.map({dst.l, dst.b})};
      const Rect qb = mapBounds(ctm, dst);
      const IRect& a = cov.area;
      if (qb.l >= a.x && qb.t >= a.y && qb.r <= a.right() && qb.b <= a.bottom()) {
        cov.a8 = st.scratchA8(st.cov, a, &cov.stride);
        polygonCoverage(quad, 4, a, cov.a8, cov.stride, st.acc, st.spans);
        aaSpans = true;
      } else {
        cov.a8 = st.rasterize(rp, ctm, nullptr, true, false, cov.area, st.cov, &cov.stride);
      }
    }
  }
  const IRect A = cov.area;
  if (A.empty()) return;

  ImageRef pic = img;
  if (cf.kind != ColorFilter::None && !alphaOnly && !modulate) {
    pic = applyColorFilter(*img, cf);
    if (!pic) return;
  }

  const bool cubic = smp.kind == Sampling::Cubic && !copy;
  PixImage srcImg;
  std::optional<PixelBuffer> resampled;
  int sx = A.x, sy = A.y;
  if (cubic && M.b == 0 && M.c == 0 && M.a > 0 && M.d > 0 && int64_t(A.w) * A.h >= kTwoPassPixels) {
    // Big axis-aligned cubic draws: the two-pass resampler gives the same weights at a quarter of the cost.
    resampled = PixelBuffer::allocate(A.w, A.h, false);
    if (!resampled) return;
    const double isx = 1.0 / M.a, isy = 1.0 / M.d;
    detail::resampleCubic(*pic, isx, -double(M.tx) * isx, isy, -double(M.ty) * isy, A.x, A.y, A.w, A.h,
                          resampled->data(), resampled->stridePixels(), smp.B, smp.C);
    srcImg = detail::wrapArgb(resampled->data(), A.w, A.h, resampled->rowBytes());
    sx = sy = 0;
  } else {
    srcImg = detail::wrapArgb(pic->data(), pic->width(), pic->height(), pic->rowBytes());
    pixman_image_set_repeat(srcImg.get(), PIXMAN_REPEAT_PAD);
    if (copy) {
      // No transform at all, so pixman takes its plain copy/blend fast paths.
      sx = A.x - int(std::nearbyint(M.tx));
      sy = A.y - int(std::nearbyint(M.ty));
      pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
    } else {
      pixman_transform_t t;
      if (!pixmanInverse(M, &t)) return;
      if (smp.kind == Sampling::Nearest) {
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_NEAREST, nullptr, 0);
      } else if (smp.kind == Sampling::Linear) {
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
      } else {
        const auto params = detail::cubicFilterParams(smp.B, smp.C);
        pixman_image_set_filter(srcImg.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
      }
      pixman_image_set_transform(srcImg.get(), &t);
    }
  }

  if (alphaOnly) {
    // The picture's alpha (times coverage) becomes the mask of a solid colour.
    int stride = 0;
    uint8_t* am = st.scratchA8(st.cov2, A, &stride);
    if (sampleByHand) {  // alpha only
      sampleAlpha(*pic, inv, smp.kind == Sampling::Linear, A, haveSpans || aaSpans ? &st.spans : nullptr, am, stride);
    } else {
      auto amImg = detail::wrapA8(am, A.w, A.h, stride);
      pixman_image_composite32(PIXMAN_OP_SRC, srcImg.get(), nullptr, amImg.get(), sx, sy, 0, 0, 0, 0, A.w, A.h);
    }
    if (cov.a8 && !haveSpans)
      for (int y = 0; y < A.h; ++y) {
        uint8_t* r = am + size_t(y) * stride;
        const uint8_t* c = cov.a8 + size_t(y) * cov.stride;
        const int x0 = aaSpans ? st.spans[size_t(y)].first : 0, x1 = aaSpans ? st.spans[size_t(y)].second : A.w;
        for (int x = x0; x < x1; ++x) r[x] = mulDiv255(r[x], c[x]);
      }
    // For modes where alpha may scale the source, fold it into the colour: one pass less over the mask.
    uint32_t colour = premultiply(cf.color);
    float alpha = p.alpha;
    if (!unbounded(p.blend) && alpha < 1) {
      const uint8_t a8 = alphaByte(alpha);
      if (a8 == 0) return;
      colour = argb(mulDiv255(colour >> 24, a8), mulDiv255((colour >> 16) & 0xFF, a8),
                    mulDiv255((colour >> 8) & 0xFF, a8), mulDiv255(colour & 0xFF, a8));
      alpha = 1;
    }
    auto solid = detail::solidFill(colour);
    st.composite(solid.get(), 0, 0, p.blend, alpha, Coverage{A, am, stride});
    return;
  }
  if (sampleByHand) {
    const size_t need = size_t(A.w) * size_t(A.h);
    if (st.tmp2.size() < need) st.tmp2.resize(need);
    const uint32_t tint = premultiply(cf.color);
    sampleArgb(*pic, inv, smp.kind == Sampling::Linear, A, haveSpans || aaSpans ? &st.spans : nullptr,
               st.tmp2.data(), size_t(A.w), modulate ? &tint : nullptr);
    auto sampled = detail::wrapArgb(st.tmp2.data(), A.w, A.h, size_t(A.w) * 4);
    // Outside the spans the samples are transparent: modes that leave the destination alone there need no mask.
    if (haveSpans && !unbounded(p.blend)) cov.a8 = nullptr;
    st.composite(sampled.get(), 0, 0, p.blend, p.alpha, cov);
  } else if (modulate) {
    const size_t need = size_t(A.w) * size_t(A.h);
    if (st.tmp2.size() < need) st.tmp2.resize(need);
    auto tinted = detail::wrapArgb(st.tmp2.data(), A.w, A.h, size_t(A.w) * 4);
    auto colour = detail::solidFill(premultiply(cf.color));
    pixman_image_set_component_alpha(srcImg.get(), 1);
    pixman_image_composite32(PIXMAN_OP_SRC, colour.get(), srcImg.get(), tinted.get(), 0, 0, sx, sy, 0, 0, A.w, A.h);
    st.composite(tinted.get(), 0, 0, p.blend, p.alpha, cov);
  } else {
    st.composite(srcImg.get(), sx, sy, p.blend, p.alpha, cov);
  }
  if (cubic && !resampled) st.clampArea(A);
}

void Canvas::drawImageNine(const ImageRef& img, IRect c, Rect dst, Sampling s, const Paint* p) {
  if (!img || dst.empty()) return;
  const int W = img->width(), H = img->height();
  c = c.intersect(img->bounds());
  if (c.empty()) {
    drawImageRect(img, Rect::xywh(0, 0, float(W), float(H)), dst, s, p);
    return;
  }
  float left = float(c.x), right = float(W - c.right()), top = float(c.y), bottom = float(H - c.bottom());
  // Corners keep their size unless the destination is too small for them, then they shrink together.
  const float fx = left + right > dst.width() ? dst.width() / (left + right) : 1.0f;
  const float fy = top + bottom > dst.height() ? dst.height() / (top + bottom) : 1.0f;
  const float sxs[4] = {0, float(c.x), float(c.right()), float(W)};
  const float sys[4] = {0, float(c.y), float(c.bottom()), float(H)};
  const float dxs[4] = {dst.l, dst.l + left * fx, dst.r - right * fx, dst.r};
  const float dys[4] = {dst.t, dst.t + top * fy, dst.b - bottom * fy, dst.b};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const Rect sr{sxs[i], sys[j], sxs[i + 1], sys[j + 1]};
      const Rect dr{dxs[i], dys[j], dxs[i + 1], dys[j + 1]};
      if (sr.empty() || dr.empty()) continue;
      drawImageRect(img, sr, dr, s, p);
    }
}

}  // namespace gfx
