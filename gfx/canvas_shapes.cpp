// Geometry draws: every shape becomes a path or a whole-pixel box, its coverage composited with the paint's
// source.
#include "canvas_state.h"

#include "text.h"

namespace gfx {

using namespace detail;

// Blend::Src replaces the pixels inside the clip instead of blending over them, so a transparent
// colour erases.
void Canvas::clear(Color c) {
  State& st = *st_;
  auto src = detail::solidFill(premultiply(c));
  st.composite(src.get(), 0, 0, Blend::Src, 1, Coverage{st.top().clip});
}

void Canvas::drawPaint(const Paint& p) {
  State& st = *st_;
  // When there is an image filter, the callback runs this method again with a copy whose filter is
  // empty, so the recursion stops after one level. That copy has SrcOver and alpha 1, because p's
  // own blend and alpha are applied to the filtered layer.
  if (viaFilterLayer(st, p, nullptr, [&](const Paint& q) { drawPaint(q); })) return;
  const IRect clipped = st.top().clip;
  if (clipped.empty()) return;
  auto s = makeSource(p, st.top().m, clipped);
  // Adding clipped.x cancels the area.x that composite subtracts: with clipped.x 10 and s.sx -10,
  // device pixel 12 reads source column 2.
  st.composite(s.img.get(), clipped.x + s.sx, clipped.y + s.sy, p.blend, p.alpha, Coverage{clipped});
}

void Canvas::drawRect(Rect r, const Paint& p) {
  State& st = *st_;
  const Matrix& m = st.top().m;
  // An axis-aligned matrix keeps the rectangle a rectangle. With hard or whole-pixel edges each
  // pixel is fully in or out, so no coverage mask is needed.
  if (!p.stroke && p.imageFilter.empty() && m.isAxisAligned()) {
    const Rect d = mapBounds(m, r);
    if (!p.antiAlias || (isWhole(d.l) && isWhole(d.t) && isWhole(d.r) && isWhole(d.b))) {
      // Edges 2.4 and 5.6 become 2 and 6, filling columns 2 to 5.
      const IRect clipped = centreBox(d.l, d.t, d.r, d.b).intersect(st.top().clip);
      if (clipped.empty()) return;
      auto s = makeSource(p, m, clipped);
      st.composite(s.img.get(), clipped.x + s.sx, clipped.y + s.sy, p.blend, p.alpha, Coverage{clipped});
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
  // Written as a negation so that a NaN radius is rejected too.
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
  // A line encloses no area, so the copy is stroked whatever p says.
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
    // Left unclipped because viaFilterLayer widens the bounds by the filter's reach before it
    // intersects them with the clip.
    const IRect b = st.pathArea(path, m, sp, false);
    if (viaFilterLayer(st, p, &b, [&](const Paint& q) { drawPath(path, q); })) return;
  }
  const IRect clipped = st.pathArea(path, m, sp);
  if (clipped.empty()) return;
  int stride = 0;
  // a8 points into st.cov, which the next draw overwrites, so it must be composited before then.
  uint8_t* a8 = st.rasterize(path, m, sp, p.antiAlias, path.evenOdd, clipped, st.cov, &stride);
  auto s = makeSource(p, m, clipped);
  st.composite(s.img.get(), clipped.x + s.sx, clipped.y + s.sy, p.blend, p.alpha, Coverage{clipped, a8, stride});
}

CoverageMask Canvas::pathCoverage(const Path& path, const Paint& p) {
  CoverageMask mask;
  pathCoverage(path, p, mask);
  return mask;
}

// Of the paint, only the stroke settings and antiAlias shape the mask; colour, blend, alpha and
// filter wait for drawCoverage.
void Canvas::pathCoverage(const Path& path, const Paint& p, CoverageMask& mask) {
  State& st = *st_;
  // Reset first, so that an early return leaves no bounds from an earlier call.
  mask.bounds = {};
  if (path.empty()) return;
  const Matrix& m = st.top().m;
  if (!finiteMatrix(m)) return;
  const Paint* sp = p.stroke ? &p : nullptr;
  const IRect clipped = st.pathArea(path, m, sp);
  if (clipped.empty()) return;
  int stride = 0;
  const uint8_t* a8 = st.rasterize(path, m, sp, p.antiAlias, path.evenOdd, clipped, st.cov, &stride);
  mask.bounds = clipped;
  mask.a8.resize(size_t(clipped.w) * size_t(clipped.h));
  // Copied row by row because the scratch stride may exceed the width, while the mask is packed
  // tightly.
  for (int y = 0; y < clipped.h; ++y)
    std::memcpy(&mask.a8[size_t(y) * size_t(clipped.w)], a8 + size_t(y) * size_t(stride), size_t(clipped.w));
}

void Canvas::drawCoverage(const CoverageMask& mask, const Paint& p) {
  State& st = *st_;
  // A buffer too short for its bounds would make the row copies below read past its end.
  if (mask.empty() || mask.a8.size() < size_t(mask.bounds.w) * size_t(mask.bounds.h)) return;
  if (viaFilterLayer(st, p, &mask.bounds, [&](const Paint& q) { drawCoverage(mask, q); })) return;
  const IRect clipped = mask.bounds.intersect(st.top().clip);
  if (clipped.empty()) return;
  int stride = 0;
  uint8_t* a8 = st.scratchA8(st.cov, clipped, &stride);
  for (int y = 0; y < clipped.h; ++y)
    std::memcpy(
        a8 + size_t(y) * stride,
        &mask.a8[size_t(clipped.y - mask.bounds.y + y) * size_t(mask.bounds.w) + size_t(clipped.x - mask.bounds.x)],
        size_t(clipped.w));
  // The mask is already in device pixels, so the matrix affects only the paint's source.
  auto s = makeSource(p, st.top().m, clipped);
  st.composite(s.img.get(), clipped.x + s.sx, clipped.y + s.sy, p.blend, p.alpha, Coverage{clipped, a8, stride});
}

void Canvas::drawText(std::string_view utf8, Point origin, const Font& font, const Paint& p) {
  if (utf8.empty() || st_->top().clip.empty()) return;
  const CoverageMask m = rasterizeText(utf8, origin, font, st_->top().m, st_->top().clip);
  drawCoverage(m, p);
}

}  // namespace gfx
