// Geometric paths: lines, quadratic and cubic curves, rectangles, circles, arcs.
#pragma once
#include <vector>

#include "types.h"

namespace gfx {

class Path {
public:
  struct Verb {
    enum Kind : uint8_t { Move, Line, Quad, Cubic, Close } kind;
    Point p[3];
  };
  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& quadTo(Point ctrl, Point end);
  Path& cubicTo(Point c1, Point c2, Point end);
  Path& close();
  Path& addRect(Rect r);
  Path& addRoundRect(Rect r, float rx, float ry);
  Path& addCircle(Point centre, float r);
  Path& addOval(Rect oval);
  // Angles in degrees, 0 = +x axis, positive sweep turns clockwise on screen (y down).
  Path& addArc(Rect oval, float startDeg, float sweepDeg);
  Path& transform(const Matrix& m);

  bool evenOdd = false;
  const std::vector<Verb>& verbs() const { return verbs_; }
  bool empty() const { return verbs_.empty(); }
  Rect bounds() const;

private:
  std::vector<Verb> verbs_;
  Point last_{};
};

}  // namespace gfx
