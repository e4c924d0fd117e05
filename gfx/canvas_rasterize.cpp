// Coverage masks of geometry: paths through cairo into A8 scratch, and small polygons (the rotated
// rectangles of stamp draws) by exact signed-area accumulation.
#include "canvas_state.h"

namespace gfx {

using namespace detail;

namespace {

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

}  // namespace

// Rasterises a path (fill or stroke per paint) under matrix m into an A8 scratch over `area`.
uint8_t* Canvas::State::rasterize(const Path& path, const Matrix& mtx, const Paint* strokeP, bool aa, bool evenOdd,
                                  const IRect& area, std::vector<uint8_t>& buf, int* stride) {
  uint8_t* a8 = scratchA8(buf, area, stride);
  detail::rasterizePath(path, mtx, strokeP, aa, evenOdd, area, a8, *stride);
  return a8;
}

void detail::rasterizePath(const Path& path, const Matrix& mtx, const Paint* strokeP, bool aa, bool evenOdd,
                           const IRect& area, uint8_t* a8, int stride) {
  std::memset(a8, 0, size_t(stride) * size_t(area.h));
  detail::CairoSurfacePtr s(cairo_image_surface_create_for_data(a8, CAIRO_FORMAT_A8, area.w, area.h, stride));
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
}

// Device area a path draw may touch, limited to the clip.
IRect Canvas::State::pathArea(const Path& path, const Matrix& mtx, const Paint* strokeP, bool clipped) {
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

namespace detail {

// Exact-area anti-aliased coverage of a simple polygon lying inside `area` (signed-area accumulation:
// each edge adds its covered fraction to the cells it crosses, a running sum per row gives coverage).
// Much cheaper than a cairo context for the small rotated rectangles of stamp draws.
// Also records each row's span of non-zero coverage.
void polygonCoverage(const Point* pts, int n, const IRect& area, uint8_t* out, int stride, std::vector<float>& acc,
                     std::vector<std::pair<int, int>>& spans) {
  polygonCells(pts, n, area, acc);
  spans.resize(size_t(area.h));
  for (int y = 0; y < area.h; ++y) spans[size_t(y)] = coverageRow(acc, area.w, y, out + size_t(y) * size_t(stride));
}

void polygonCells(const Point* pts, int n, const IRect& area, std::vector<float>& acc, int keepFirst, int keepStep) {
  const int w = area.w, h = area.h;
  keepStep = std::max(keepStep, 1);
  const int kept = keepFirst < h ? (h - 1 - keepFirst) / keepStep + 1 : 0;
  acc.assign(size_t(w + 2) * size_t(kept), 0.0f);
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
      const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
      const double xnext = x + dxdy * dy;
      // Rows left out still move the edge on, in the same steps.
      if (y < keepFirst || (y - keepFirst) % keepStep != 0) {
        x = xnext;
        continue;
      }
      float* row = acc.data() + size_t((y - keepFirst) / keepStep) * size_t(w + 2);
      const double d = dy * dir;
      const double xa = std::clamp(std::min(x, xnext), 0.0, double(w)),
                   xb = std::clamp(std::max(x, xnext), 0.0, double(w));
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
}

std::pair<int, int> coverageRow(const std::vector<float>& acc, int w, int y, uint8_t* out, int end) {
  const float* row = acc.data() + size_t(y) * size_t(w + 2);
  float sum = 0;
  int first = w, last = 0;
  for (int x = 0, stop = std::min(w, end); x < stop; ++x) {
    // Only the cells an edge crosses hold anything; adding the others' zeros changes no sum, and
    // leaving them out frees the running sum from waiting on every cell.
    if (row[x] != 0.0f) sum += row[x];
    const auto v = uint8_t(std::min(1.0f, std::abs(sum)) * 255.0f + 0.5f);
    out[x] = v;
    if (v) first = std::min(first, x), last = x + 1;
  }
  return first < last ? std::pair{first, last} : std::pair{0, 0};
}

}  // namespace detail

}  // namespace gfx
