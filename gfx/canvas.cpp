// The canvas: every draw becomes "coverage over a device area" (a whole-pixel box, pixel-centre spans, a
// cairo-rasterised A8 mask or an exact polygon mask), the clip mask is multiplied in, and pixman composites
// the source (solid colour, gradient rows or a sampled picture) with the paint's blend mode. Blend modes a
// transparent source does not leave alone (Src, SrcIn, DstIn, Clear ...) interpolate by coverage instead of
// scaling the source, so pixels outside the shape never change. Modulate is blended by hand.
// Here: construction, the state stack, layers, transforms and clips; the steps of a draw live in canvas_*.cpp.
#include "canvas_state.h"

#include <new>

namespace gfx {

using namespace detail;

Canvas::Canvas(Surface& target) : st_(std::make_unique<State>()) {
  st_->surface = &target;
  st_->surfaceImg = detail::wrapArgb(target.data(), target.width(), target.height(), target.rowBytes());
  Frame f;
  f.clip = target.bounds();
  st_->stack.push_back(std::move(f));
  st_->retarget();
}

// Saves left open are restored, their layers merged. A merge that fails (the shared loops asked to
// stop, memory short) cannot leave a destructor: that frame is dropped, and the picture stays
// unfinished, as whoever asked for the stop or met the failure already knows.
Canvas::~Canvas() {
  while (st_->stack.size() > 1) {
    try {
      restore();
    } catch (...) {
    }
  }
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
  // A layer that cannot be had throws: drawing on without it would give another picture.
  auto px = PixelBuffer::allocate(box.w, box.h, true);
  if (!px) throw std::bad_alloc();
  auto layer = std::make_unique<Layer>();
  layer->px = std::move(*px);
  layer->dev = box;
  layer->alpha = alpha;
  if (backdrop && !backdrop->empty()) {
    auto copy = PixelBuffer::allocate(box.w, box.h, false);
    if (!copy) throw std::bad_alloc();
    {
      for (int y = 0; y < box.h; ++y) std::memcpy(copy->row(y), st_->targetAt(box.x, box.y + y), size_t(box.w) * 4);
      const ImageRef src = Image::adopt(std::move(*copy));
      const ImageRef filtered = applyImageFilter(*src, *backdrop);
      if (!filtered) throw std::bad_alloc();
      if (filtered->width() == box.w && filtered->height() == box.h) {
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

}  // namespace gfx
