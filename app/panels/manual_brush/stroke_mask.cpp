/*
 * Builds brush strokes as 8-bit coverage in picture pixels. Stamps set along the pointer's path
 * gather in live_, and commit lays the finished stroke over mask_, from which maskPatch and
 * maskImage read. Both maps are reset to the same size, so one index fits both, and each keeps a
 * dirty rectangle around its paint that limits clearing, merging and searching. Positions and
 * brush size come in view units and are converted for each stamp by the mapping passed in.
 */
#include "app/panels/manual_brush/stroke_mask.h"

#include <algorithm>
#include <cmath>

#include "gfx/pixel_buffer.h"

namespace app {

// A hard brush fades over one pixel at its edge: radius 10 at distance 10 gives 0.5. A soft one
// falls linearly from the inner radius: radius 50, softness 0.5, distance 40 gives 1 - 15 / 25 =
// 0.4. The softness test also keeps radius - inner above zero for the division.
float stampCoverage(float distance, float radius, float softness) {
  if (radius <= 0) return 0;
  if (softness <= 0.01f) return std::clamp(radius - distance + 0.5f, 0.0f, 1.0f);
  const float inner = std::max(0.0f, 1 - softness) * radius;
  if (distance <= inner) return 1;
  if (distance >= radius) return 0;
  return 1 - (distance - inner) / (radius - inner);
}

// ---------------------------------------------------------------- coverage map

void CoverageMap::reset(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  // After every stroke the panel starts again on a picture of the same size: the cleared map is kept,
  // since a fresh one costs more than the stroke (the first touch of 12 MB).
  if (w == width && h == height) {
    clear();
    return;
  }
  width = w;
  height = h;
  // Allocated at the first stamp: opening the panel on a large picture costs nothing until it paints.
  alpha.clear();
  // clear() alone would keep the old picture's memory reserved.
  alpha.shrink_to_fit();
  dirty = {};
}

void CoverageMap::clear() {
  // Only the dirty rectangle holds paint.
  for (int y = dirty.y; y < dirty.bottom(); ++y)
    std::fill_n(alpha.begin() + ptrdiff_t(size_t(y) * size_t(width) + size_t(dirty.x)), dirty.w, uint8_t(0));
  dirty = {};
}

// Narrows the dirty rectangle to pixels that hold coverage, since stampAt adds whole boxes with
// their blank corners. x1 still at -1 means none was found.
gfx::IRect CoverageMap::bounds() const {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = dirty.y; y < dirty.bottom(); ++y) {
    const uint8_t* row = alpha.data() + size_t(y) * size_t(width);
    for (int x = dirty.x; x < dirty.right(); ++x) {
      if (row[x] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 + 1 - x0, y1 + 1 - y0};
}

namespace {

// Empty rectangles are set aside first; otherwise one at (0, 0) would stretch the union to the
// origin.
gfx::IRect unite(const gfx::IRect& a, const gfx::IRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

// Source-over of coverage c onto a: a + c (1 - a).
uint8_t over(uint8_t a, unsigned c) { return uint8_t(a + (c * (255u - a) + 127u) / 255u); }

}  // namespace

// ---------------------------------------------------------------- stroke mask

void StrokeMask::reset(int w, int h) {
  live_.reset(w, h);
  mask_.reset(w, h);
  drawing_ = false;
  stamps_ = 0;
}

void StrokeMask::clear() {
  live_.clear();
  mask_.clear();
  drawing_ = false;
  stamps_ = 0;
}

void StrokeMask::setBrush(float size, float softness) {
  // A size that is not finite becomes 0, with which stampAt paints nothing.
  size_ = std::isfinite(size) ? std::max(0.0f, size) : 0;
  softness_ = std::isfinite(softness) ? std::clamp(softness, 0.0f, 1.0f) : 0;
}

int StrokeMask::stampSide() const { return std::max(2, int(gfx::roundHalfEven(size_)) + 2); }

// A fifth of the diameter, but at least one view pixel: size 100 gives 20, size 3 gives 1.
float StrokeMask::spacing() const { return std::max(1.0f, 0.2f * size_); }

// The stamp is counted even when it paints nothing. Dividing by the zoom keeps the brush constant
// on screen: size 100 at zoom 0.5 has a radius of 100 picture pixels.
void StrokeMask::stampAt(gfx::Point viewPos, const ViewMapping& m) {
  ++stamps_;
  if (size_ <= 0 || m.zoom <= 0 || live_.width <= 0 || live_.height <= 0) return;
  const float half = float(stampSide()) / m.zoom / 2;
  const gfx::Point c = m.toPicture(viewPos);
  // A stamp more than half its side beyond the picture leaves nothing.
  if (c.x < -half || c.y < -half || c.x > float(live_.width) + half || c.y > float(live_.height) + half) return;
  const float r = size_ / 2 / m.zoom;
  const gfx::IRect area = gfx::IRect{int(std::floor(c.x - r - 1)), int(std::floor(c.y - r - 1)), 0, 0};
  const int x1 = int(std::ceil(c.x + r + 1)), y1 = int(std::ceil(c.y + r + 1));
  // The circle with a pixel of margin, clipped to the picture so that the row writes below stay
  // inside the map.
  const gfx::IRect box = gfx::IRect{area.x, area.y, x1 - area.x, y1 - area.y}.intersect(
      {0, 0, live_.width, live_.height});
  if (box.empty()) return;
  if (live_.alpha.empty()) live_.alpha.assign(size_t(live_.width) * size_t(live_.height), 0);
  bool painted = false;
  for (int y = box.y; y < box.bottom(); ++y) {
    uint8_t* row = live_.alpha.data() + size_t(y) * size_t(live_.width);
    // Distances are measured from pixel centres, hence the half.
    const float dy = float(y) + 0.5f - c.y;
    for (int x = box.x; x < box.right(); ++x) {
      const float dx = float(x) + 0.5f - c.x;
      const unsigned cov = unsigned(std::lround(stampCoverage(std::sqrt(dx * dx + dy * dy), r, softness_) * 255));
      if (cov == 0) continue;
      // Overlapping stamps build up: 128 over 128 gives 192, and the sum cannot pass 255.
      row[x] = over(row[x], cov);
      painted = true;
    }
  }
  if (painted) live_.dirty = unite(live_.dirty, box);
}

void StrokeMask::beginStroke(gfx::Point viewPos, const ViewMapping& m) {
  live_.clear();
  drawing_ = true;
  stamps_ = 0;
  stampAt(viewPos, m);
  last_ = viewPos;
}

void StrokeMask::strokeTo(gfx::Point viewPos, const ViewMapping& m) {
  if (!drawing_) return;
  const float dx = viewPos.x - last_.x, dy = viewPos.y - last_.y;
  const float dist = std::sqrt(dx * dx + dy * dy);
  const float step = spacing();
  // last_ stays put on a short move, so small moves add up until a step is reached. The negated
  // test also turns away a distance that is NaN.
  if (!(dist >= step)) return;
  // Rounded down, then spread evenly: distance 50 with step 20 gives two stamps, at 25 and 50, the
  // last exactly at viewPos.
  const int n = std::max(1, int(dist / step));
  for (int i = 1; i <= n; ++i) stampAt({last_.x + dx * float(i) / float(n), last_.y + dy * float(i) / float(n)}, m);
  last_ = viewPos;
}

// Drawing ends even when the stroke left no paint. Otherwise the stroke is merged within its dirty
// rectangle and live_ is emptied for the next one.
void StrokeMask::commit() {
  drawing_ = false;
  if (live_.dirty.empty()) return;
  if (mask_.alpha.empty()) mask_.alpha.assign(size_t(mask_.width) * size_t(mask_.height), 0);
  const gfx::IRect d = live_.dirty;
  for (int y = d.y; y < d.bottom(); ++y) {
    const size_t at = size_t(y) * size_t(mask_.width);
    for (int x = d.x; x < d.right(); ++x)
      mask_.alpha[at + size_t(x)] = over(mask_.alpha[at + size_t(x)], live_.alpha[at + size_t(x)]);
  }
  mask_.dirty = unite(mask_.dirty, d);
  live_.clear();
}

// Copies the coverage cropped to its bounds, so later strokes do not change the patch. Without
// paint only the picture's size is filled in.
MaskPatch StrokeMask::maskPatch() const {
  MaskPatch p;
  p.width = mask_.width;
  p.height = mask_.height;
  p.bounds = mask_.bounds();
  if (p.bounds.empty()) return p;
  p.alpha.resize(size_t(p.bounds.w) * size_t(p.bounds.h));
  for (int y = 0; y < p.bounds.h; ++y) {
    const uint8_t* src = mask_.alpha.data() + size_t(p.bounds.y + y) * size_t(mask_.width) + size_t(p.bounds.x);
    std::copy_n(src, p.bounds.w, p.alpha.begin() + ptrdiff_t(size_t(y) * size_t(p.bounds.w)));
  }
  return p;
}

gfx::ImageRef StrokeMask::maskImage() const {
  auto buffer = gfx::PixelBuffer::allocate(mask_.width, mask_.height);
  if (!buffer) return nullptr;
  for (int y = mask_.dirty.y; y < mask_.dirty.bottom(); ++y) {
    uint32_t* row = buffer->row(y);
    for (int x = mask_.dirty.x; x < mask_.dirty.right(); ++x) {
      // One value serves all four channels: coverage 200 becomes 0xC8C8C8C8.
      const uint32_t a = mask_.at(x, y);
      row[x] = (a << 24) | (a << 16) | (a << 8) | a;  // premultiplied white
    }
  }
  return gfx::Image::adopt(std::move(*buffer));
}

}  // namespace app
