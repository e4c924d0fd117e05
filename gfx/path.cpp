/*
 * Records outlines as a list of verbs with up to three points each, and builds rectangles, ovals
 * and arcs from the same few basic calls. last_ tracks the pen: the basic calls move it, close
 * returns it to the contour's start, and a line or curve on an empty path first inserts a Move
 * there. transform rewrites the stored points in place; bounds reads them.
 */
#include "path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx {

namespace {
// Cubic control-point distance for a quarter circle.
constexpr float kKappa = 0.5522847498f;
}  // namespace

Path& Path::moveTo(Point p) {
  verbs_.push_back({Verb::Move, {p, {}, {}}});
  last_ = p;
  return *this;
}

Path& Path::lineTo(Point p) {
  if (verbs_.empty()) moveTo(last_);
  verbs_.push_back({Verb::Line, {p, {}, {}}});
  last_ = p;
  return *this;
}

Path& Path::quadTo(Point ctrl, Point end) {
  if (verbs_.empty()) moveTo(last_);
  // The end point sits in the last slot used: p[1] here, p[0] for a line, p[2] for a cubic.
  verbs_.push_back({Verb::Quad, {ctrl, end, {}}});
  last_ = end;
  return *this;
}

Path& Path::cubicTo(Point c1, Point c2, Point end) {
  if (verbs_.empty()) moveTo(last_);
  verbs_.push_back({Verb::Cubic, {c1, c2, end}});
  last_ = end;
  return *this;
}

Path& Path::close() {
  if (!verbs_.empty() && verbs_.back().kind != Verb::Close) verbs_.push_back({Verb::Close, {}});
  // After a close the pen returns to the start of the contour.
  for (auto it = verbs_.rbegin(); it != verbs_.rend(); ++it)
    if (it->kind == Verb::Move) {
      last_ = it->p[0];
      break;
    }
  return *this;
}

Path& Path::addRect(Rect r) {
  moveTo({r.l, r.t});
  lineTo({r.r, r.t});
  lineTo({r.r, r.b});
  lineTo({r.l, r.b});
  return close();
}

Path& Path::addRoundRect(Rect r, float rx, float ry) {
  // Each axis is limited alone: in a 100 x 40 rectangle, radii of 30 and 30 become 30 and 20, so
  // corners turn elliptical instead of overlapping.
  rx = std::clamp(rx, 0.0f, r.width() / 2);
  ry = std::clamp(ry, 0.0f, r.height() / 2);
  if (rx <= 0 || ry <= 0) return addRect(r);
  const float kx = rx * kKappa, ky = ry * kKappa;
  moveTo({r.l + rx, r.t});
  lineTo({r.r - rx, r.t});
  cubicTo({r.r - rx + kx, r.t}, {r.r, r.t + ry - ky}, {r.r, r.t + ry});
  lineTo({r.r, r.b - ry});
  cubicTo({r.r, r.b - ry + ky}, {r.r - rx + kx, r.b}, {r.r - rx, r.b});
  lineTo({r.l + rx, r.b});
  cubicTo({r.l + rx - kx, r.b}, {r.l, r.b - ry + ky}, {r.l, r.b - ry});
  lineTo({r.l, r.t + ry});
  cubicTo({r.l, r.t + ry - ky}, {r.l + rx - kx, r.t}, {r.l + rx, r.t});
  return close();
}

Path& Path::addCircle(Point c, float r) { return addOval({c.x - r, c.y - r, c.x + r, c.y + r}); }

Path& Path::addOval(Rect o) {
  const float cx = (o.l + o.r) / 2, cy = (o.t + o.b) / 2;
  const float rx = o.width() / 2, ry = o.height() / 2;
  const float kx = rx * kKappa, ky = ry * kKappa;
  // Runs right, bottom, left, top, the same direction as addRect.
  moveTo({o.r, cy});
  cubicTo({o.r, cy + ky}, {cx + kx, o.b}, {cx, o.b});
  cubicTo({cx - kx, o.b}, {o.l, cy + ky}, {o.l, cy});
  cubicTo({o.l, cy - ky}, {cx - kx, o.t}, {cx, o.t});
  cubicTo({cx + kx, o.t}, {o.r, cy - ky}, {o.r, cy});
  return close();
}

Path& Path::addArc(Rect oval, float startDeg, float sweepDeg) {
  const double cx = (oval.l + oval.r) / 2.0, cy = (oval.t + oval.b) / 2.0;
  const double rx = oval.width() / 2.0, ry = oval.height() / 2.0;
  sweepDeg = std::clamp(sweepDeg, -360.0f, 360.0f);
  const double a0 = startDeg * M_PI / 180.0, sweep = sweepDeg * M_PI / 180.0;
  // Pieces of at most a quarter turn keep the cubic approximation within 0.03 % of the radius.
  const int n = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
  // A sweep of 100 degrees gives two pieces of 50; the 1e-9 keeps rounding from splitting an exact
  // quarter turn. A zero sweep still makes one piece, collapsed onto the start point.
  const double step = sweep / n;
  // For a quarter turn this is 4/3 * tan(22.5 degrees), about 0.5523, which matches kKappa. A
  // negative sweep makes k negative, so the control points still lie along the direction of
  // travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto pt = [&](double ang) { return Point{float(cx + rx * std::cos(ang)), float(cy + ry * std::sin(ang))}; };
  moveTo(pt(a0));
  for (int i = 0; i < n; ++i) {
    const double t0 = a0 + i * step, t1 = t0 + step;
    const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
    cubicTo({float(cx + rx * (c0 - k * s0)), float(cy + ry * (s0 + k * c0))},
            {float(cx + rx * (c1 + k * s1)), float(cy + ry * (s1 - k * c1))}, pt(t1));
  }
  return *this;
}

Path& Path::transform(const Matrix& m) {
  for (auto& v : verbs_)
    for (auto& p : v.p) p = m.map(p);
  // On an empty path this is the only point mapped, and a following lineTo starts from it.
  last_ = m.map(last_);
  return *this;
}

Rect Path::bounds() const {
  if (verbs_.empty()) return {};
  float l = std::numeric_limits<float>::max(), t = l, r = -l, b = -l;
  auto add = [&](Point p) { l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y); };
  for (const auto& v : verbs_) {
    // Unused slots must stay out, because transform maps them too and they would stretch the box.
    // Control points count, so the box encloses each curve but can be larger: a quad from (0, 0)
    // by (5, 10) to (10, 0) only reaches y = 5, yet b is 10.
    const int n = v.kind == Verb::Move || v.kind == Verb::Line ? 1
                  : v.kind == Verb::Quad                       ? 2
                  : v.kind == Verb::Cubic                      ? 3
                                                               : 0;
    for (int i = 0; i < n; ++i) add(v.p[i]);
  }
  if (l > r) return {};
  return {l, t, r, b};
}

}  // namespace gfx
