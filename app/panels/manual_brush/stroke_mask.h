// The manual brush's mask: soft round stamps laid along the pointer path into a picture-sized coverage
// map. The pointer moves in view coordinates; the stamps land in picture pixels through the view's zoom
// and pan, so the brush keeps its size on the screen.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/image.h"
#include "gfx/types.h"

namespace app {

// How the workspace shows the picture: picture pixel (u, v) lies at pan + (u, v) * zoom in the view.
struct ViewMapping {
  float zoom = 1;
  gfx::Point pan{};
  gfx::Point toPicture(gfx::Point v) const { return {(v.x - pan.x) / zoom, (v.y - pan.y) / zoom}; }
};

// Coverage (0..1) of a stamp of `radius` at `distance` from its centre: opaque up to (1 - softness) of
// the radius, then fading linearly to nothing at the radius. Softness 0.01 or less is a hard disc with
// a one-pixel anti-aliased rim.
float stampCoverage(float distance, float radius, float softness);

// A picture-sized coverage map (0 = unpainted) with the rectangle that holds every painted pixel.
struct CoverageMap {
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;  // row-major, width x height; empty before the first stamp
  gfx::IRect dirty;            // painted pixels lie inside; may be larger than needed

  void reset(int w, int h);
  void clear();
  uint8_t at(int x, int y) const { return alpha.empty() ? 0 : alpha[size_t(y) * size_t(width) + size_t(x)]; }
  // The smallest rectangle around the pixels with coverage above 0; empty when there are none.
  gfx::IRect bounds() const;
};

// The part of a mask a stroke needs: the coverage inside its bounds, kept apart from the panel's
// map so that a worker can read it while the panel paints on.
struct MaskPatch {
  int width = 0, height = 0;   // the picture the mask covers
  gfx::IRect bounds;           // picture pixels; coverage is 0 outside
  std::vector<uint8_t> alpha;  // bounds.w x bounds.h
  uint8_t at(int x, int y) const {
    if (x < bounds.x || y < bounds.y || x >= bounds.right() || y >= bounds.bottom()) return 0;
    return alpha[size_t(y - bounds.y) * size_t(bounds.w) + size_t(x - bounds.x)];
  }
};

class StrokeMask {
public:
  // Empty mask and stroke layers for a w x h picture; the brush settings stay.
  void reset(int w, int h);
  // Drops every stamp (committed or not), keeping the size.
  void clear();
  int width() const { return mask_.width; }
  int height() const { return mask_.height; }

  // Diameter in view pixels (0 paints nothing) and softness 0..1.
  void setBrush(float size, float softness);
  float brushSize() const { return size_; }
  float brushSoftness() const { return softness_; }
  // The stamp's side in view pixels, as the brush outline and the skipping of outside stamps use it.
  int stampSide() const;
  // Canvas distance the pointer must move before the next stamp.
  float spacing() const;

  // A new stroke: one stamp under the pointer.
  void beginStroke(gfx::Point viewPos, const ViewMapping& m);
  // Stamps evenly spaced from the last stamp to the pointer, the last one exactly on it; nothing while
  // the pointer is nearer than the spacing.
  void strokeTo(gfx::Point viewPos, const ViewMapping& m);
  bool drawing() const { return drawing_; }
  // Adds the stroke under way to the mask and ends it.
  void commit();

  int stampCount() const { return stamps_; }  // stamps of the stroke under way
  const CoverageMap& live() const { return live_; }
  const CoverageMap& mask() const { return mask_; }
  gfx::IRect maskBounds() const { return mask_.bounds(); }
  // A copy of the committed mask inside its bounds.
  MaskPatch maskPatch() const;
  // The committed mask as a picture: white, coverage in alpha (premultiplied), transparent elsewhere.
  gfx::ImageRef maskImage() const;

private:
  void stampAt(gfx::Point viewPos, const ViewMapping& m);

  CoverageMap live_, mask_;
  float size_ = 100, softness_ = 0.5f;
  bool drawing_ = false;
  gfx::Point last_{};
  int stamps_ = 0;
};

}  // namespace app
