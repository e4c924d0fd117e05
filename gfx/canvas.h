// Drawing on a surface: transforms, clips, layers, shapes, pictures and text, composited by pixman.
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "coverage.h"
#include "image.h"
#include "paint.h"
#include "path.h"
#include "surface.h"
#include "types.h"

namespace gfx {

struct Font;

class Canvas {
public:
  explicit Canvas(Surface& target);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const;
  int height() const;

  // State stack: matrix and clip.
  void save();
  void restore();
  int saveCount() const;
  // A transparent layer bounded by `bounds` (local coordinates; nullptr = whole canvas), merged SrcOver on
  // restore. With a backdrop filter the layer starts as the filtered destination.
  void saveLayer(const Rect* bounds, const ImageFilter* backdrop = nullptr, float alpha = 1);

  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void rotateDeg(float deg);
  void rotateRad(float rad);
  void concat(const Matrix& m);
  void setMatrix(const Matrix& m);
  const Matrix& matrix() const;

  void clipRect(Rect r, bool antiAlias = false);
  void clipRoundRect(Rect r, float rx, float ry, bool antiAlias = true);
  void clipPath(const Path& p, bool antiAlias = true);

  // Fills the current clip with `c` using Src (the clip decides what changes).
  void clear(Color c);
  void drawPaint(const Paint& p);
  void drawRect(Rect r, const Paint& p);
  void drawRoundRect(Rect r, float rx, float ry, const Paint& p);
  void drawCircle(Point c, float r, const Paint& p);
  void drawOval(Rect oval, const Paint& p);
  void drawPath(const Path& path, const Paint& p);
  void drawLine(Point a, Point b, const Paint& p);
  void drawArc(Rect oval, float startDeg, float sweepDeg, const Paint& p);

  // No paint = SrcOver at full opacity. Axis-aligned draws at scale 1 and whole-pixel offsets copy pixels.
  void drawImage(const ImageRef& img, float x, float y, Sampling s = {}, const Paint* p = nullptr);
  // src (image pixels) -> dst (local coordinates); taps may read outside src ("fast" constraint).
  void drawImageRect(const ImageRef& img, Rect src, Rect dst, Sampling s, const Paint* p = nullptr);
  // Nine-patch: corners unscaled, edges stretched along their length, `centre` stretched to fill; each patch
  // samples only its own pixels.
  void drawImageNine(const ImageRef& img, IRect centre, Rect dst, Sampling s, const Paint* p = nullptr);
  // UTF-8 text drawn with its baseline origin at `origin`.
  void drawText(std::string_view utf8, Point origin, const Font& font, const Paint& p);

  // Composites a device-space coverage mask with the paint (used by text and by callers with own masks).
  void drawCoverage(const CoverageMask& mask, const Paint& p);
  // The coverage drawPath would composite for a paint without image filter, under the current matrix
  // and clip: drawCoverage with it changes the pixels exactly as drawPath would. Lets a caller rasterise
  // its paths on several threads (a canvas each) and composite them in its own order.
  CoverageMask pathCoverage(const Path& path, const Paint& p);
  // The same into `mask`, whose buffer is kept when it is large enough (callers rasterising many paths
  // reuse their masks).
  void pathCoverage(const Path& path, const Paint& p, CoverageMask& mask);

  struct State;

private:
  std::unique_ptr<State> st_;
};

}  // namespace gfx
