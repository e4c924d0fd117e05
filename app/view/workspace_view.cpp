/*
 * Shows the result picture under a zoom and a pan, and turns mouse, wheel and button input into
 * changes of the two. The view functions hold the arithmetic and the drawing; the widget holds
 * zoom_, pan_, dividerX_ and the flags that say which drag is running. Handlers change that state
 * and call update(); paintEvent then compares it with the last rendered key, renders into surface_
 * if anything differs, and copies the surface to the screen. Wheel and button steps go through
 * applyZoom, which draws roughly until a timer ends the burst, while fits go through
 * applyTransform.
 */
#include "workspace_view.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/view/full_screen_viewer.h"
#include "app/view/workspace_modes.h"
#include "engine/session.h"
#include "gfx/canvas.h"

namespace app {

namespace view {

float clampZoom(float z) { return std::clamp(z, kMinZoom, kMaxZoom); }

// Steps across a threshold do not cancel out: 0.49 goes up by 1.03 to 0.5047, and from there a
// notch down divides by 1.08 and lands on 0.467.
double wheelStepFactor(float z) {
  if (z < 0.5f) return 1.03;
  if (z < 1.5f) return 1.08;
  return 1.12;
}

float wheelZoom(float z, int delta) {
  const double f = wheelStepFactor(z);
  float n = clampZoom(float(delta > 0 ? double(z) * f : double(z) / f));
  // Steps from a fitted zoom would seldom land on 100% by themselves: 0.93 * 1.08 is 1.0044 and
  // becomes 1. The window is far narrower than a step, so the next notch gets out of it.
  if (n > 0.995f && n < 1.005f) n = 1;
  return n;
}

float buttonZoom(float z, bool zoomIn) {
  return clampZoom(float(zoomIn ? double(z) * kButtonStep : double(z) / kButtonStep));
}

gfx::Point panAbout(gfx::Point pan, float zOld, float zNew, gfx::Point anchor) {
  // An unchanged zoom (stopped by the clamp) must leave the pan exactly where it was.
  if (zNew == zOld || zOld <= 0) return pan;
  // The picture point under the anchor, found with the old zoom. With pan 0, anchor 100 and zoom 1
  // to 2 it is 100, so the new pan is -100 and the point is drawn at -100 + 100 * 2 = 100 again.
  const double px = (double(anchor.x) - pan.x) / zOld, py = (double(anchor.y) - pan.y) / zOld;
  return {float(anchor.x - px * zNew), float(anchor.y - py * zNew)};
}

// The result is negative when the zoomed picture is larger than the box: 1000 pixels at zoom 1 in
// a box of 600 give -200, which cuts both sides equally.
gfx::Point centreIn(Size picture, float z, Size box) {
  return {float((box.w - double(picture.w) * z) * 0.5), float((box.h - double(picture.h) * z) * 0.5)};
}

Transform bestFit(Size picture, Size viewport) {
  if (picture.w <= 0 || picture.h <= 0) return {};
  // The tighter side decides: 4000 x 3000 in 800 x 700 gives min(0.2, 0.233) = 0.2 and a pan of
  // (0, 50). Because of the clamp, a tiny picture stops at 10 times its size and a huge one may
  // still overflow the viewport at 0.1.
  const float z = clampZoom(float(std::min(double(viewport.w) / picture.w, double(viewport.h) / picture.h)));
  return {z, centreIn(picture, z, viewport)};
}

Transform fullSize(Size picture, Size viewport) { return {1, centreIn(picture, 1, viewport)}; }

Size paintBoxSize(Size picture, float z, Size viewport) {
  // The cap is applied before the cast, since converting a double beyond the range of int is
  // undefined.
  const auto zoomed = [z](int n) { return int(std::min(std::floor(double(n) * z), 1e9)); };
  return {std::max(zoomed(picture.w), viewport.w), std::max(zoomed(picture.h), viewport.h)};
}

gfx::Rect destRect(Size picture, const Transform& t) {
  return {t.pan.x, t.pan.y, float(t.pan.x + double(picture.w) * t.zoom), float(t.pan.y + double(picture.h) * t.zoom)};
}

// Halves go to the even number, so a zoom of 0.125 reads 12%.
QString zoomLabel(float z) { return QString::number(qint64(gfx::roundHalfEven(double(z) * 100))) + QLatin1Char('%'); }

VisiblePart visiblePart(Size srcSize, gfx::Rect dst, Size view) {
  if (srcSize.w <= 0 || srcSize.h <= 0 || dst.empty()) return {};
  // The view's edges are whole pixels, so the cut stays on the pixel grid; the picture's own edges
  // stay where they are and are anti-aliased by the draw.
  const gfx::Rect vis{std::max(dst.l, 0.0f), std::max(dst.t, 0.0f), std::min(dst.r, float(view.w)),
                      std::min(dst.b, float(view.h))};
  if (vis.empty()) return {};
  // Source pixels per destination pixel. A source 1000 wide drawn from -500 to 1500 in a view 800
  // wide shows 0 to 800; the factor is 0.5, so the source part is 250 to 650.
  const double kx = srcSize.w / (double(dst.r) - dst.l), ky = srcSize.h / (double(dst.b) - dst.t);
  const gfx::Rect src{float((vis.l - double(dst.l)) * kx), float((vis.t - double(dst.t)) * ky),
                      float((vis.r - double(dst.l)) * kx), float((vis.b - double(dst.t)) * ky)};
  return {src, vis};
}

void render(gfx::Surface& target, const gfx::ImageRef& picture, Size pictureSize, const Transform& view, bool fast,
            float deviceScale, const gfx::ImageRef& splitSource, float dividerX) {
  gfx::Canvas c(target);
  // Leaves the pixels outside the rounded corners transparent.
  c.clear(0);
  const gfx::Rect all{0, 0, float(target.width()), float(target.height())};
  const float radius = kCornerRadius * deviceScale;
  gfx::Paint fill;
  fill.color = kBackground;
  fill.antiAlias = true;
  c.drawRoundRect(all, radius, radius, fill);
  if (!picture) return;
  // Pan and zoom are scaled together, so the device-pixel drawing covers the same place as in view
  // units. The clamp on the zoom is not applied here, so the product may exceed kMaxZoom.
  const Transform t{view.zoom * deviceScale, {view.pan.x * deviceScale, view.pan.y * deviceScale}};
  const gfx::Rect dest = destRect(pictureSize, t);
  const Size viewSize{target.width(), target.height()};
  c.save();
  // The picture never paints over the workspace's rounded corners.
  c.clipRoundRect(all, radius, radius, true);
  gfx::Paint p;
  p.antiAlias = true;
  // Nearest sampling is the cheap choice while zoom steps are still arriving; the smoother filter
  // is used once the view is at rest.
  const gfx::Sampling sampling = fast ? gfx::Sampling::nearest() : gfx::Sampling::mitchell();
  // Each picture is stretched over the result's rectangle; with the split, each keeps to its side.
  const auto draw = [&](const gfx::ImageRef& img, gfx::Rect clip) {
    // Uses the image's own size, so a source with other dimensions than the result still fills the
    // same rectangle.
    const VisiblePart part = visiblePart({img->width(), img->height()}, dest, viewSize);
    if (part.empty()) return;
    c.save();
    c.clipRect(clip);
    c.drawImageRect(img, part.src, part.dst, sampling, &p);
    c.restore();
  };
  if (splitSource) {
    // Both clips share this edge, so the two pictures meet at the divider without a gap.
    const float x = dividerX * deviceScale;
    draw(splitSource, {all.l, all.t, x, all.b});
    draw(picture, {x, all.t, all.r, all.b});
  } else {
    draw(picture, all);
  }
  c.restore();
}

}  // namespace view

WorkspaceView::WorkspaceView(engine::Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  // Moves arrive only while a button is down, until setOverlay turns tracking on for the handle
  // cursors.
  setMouseTracking(false);
  setFocusPolicy(Qt::WheelFocus);
  zoomDebounceTimer_.setSingleShot(true);
  // A zoom burst counts as over once 150 ms pass without another step.
  zoomDebounceTimer_.setInterval(150);
  connect(&zoomDebounceTimer_, &QTimer::timeout, this,
          [this] { runGuarded("WorkspaceView::WorkspaceView/zoomDebounce", [this] { zoomDebounceTick(); }); });
  zoomRepeatTimer_.setInterval(50);
  connect(&zoomRepeatTimer_, &QTimer::timeout, this, [this] {
    runGuarded("WorkspaceView::WorkspaceView/zoomRepeat", [this] { repeatZoomIn_ ? zoomIn() : zoomOut(); });
  });
}

WorkspaceView::~WorkspaceView() = default;

view::Size WorkspaceView::pictureSize() const {
  const auto& img = session_.document.result;
  return img ? view::Size{img->width(), img->height()} : view::Size{};
}

bool WorkspaceView::canZoom() const { return session_.document.result && session_.document.source; }

gfx::Point WorkspaceView::pictureToView(gfx::Point p) const { return {pan_.x + p.x * zoom_, pan_.y + p.y * zoom_}; }

// The clamps keep zoom_ at 0.1 or more, so the division is defined.
gfx::Point WorkspaceView::viewToPicture(gfx::Point p) const { return {(p.x - pan_.x) / zoom_, (p.y - pan_.y) / zoom_}; }

// Leaves the paint box and the divider as they are and does not emit viewChanged. The label signal
// goes out only if the clamped zoom differs from the old one.
void WorkspaceView::setTransform(float zoom, gfx::Point pan) {
  const float z = view::clampZoom(zoom);
  const bool labelChanges = z != zoom_;
  zoom_ = z;
  pan_ = pan;
  update();
  if (labelChanges) announceZoom();
}

void WorkspaceView::announceZoom() { emit zoomChanged(zoomLabelText()); }

void WorkspaceView::announceView() {
  emit viewChanged(zoom_, QPointF(pan_.x, pan_.y), QRect(0, 0, paintBox_.w, paintBox_.h));
}

void WorkspaceView::updatePaintBoxSize() {
  if (!session_.document.result) return;
  paintBox_ = view::paintBoxSize(pictureSize(), zoom_, viewportSize());
}

// Changes only the area that later fits and centrings use: the pan stays, so the picture does not
// move until one of them is called.
void WorkspaceView::setBottomInset(int pixels) {
  bottomInset_ = std::max(0, pixels);
  updatePaintBoxSize();
}

void WorkspaceView::centerImageInPaintBox() {
  if (!session_.document.result) return;
  // Brought up to date first: a zoom or a new picture just before must not centre in the old box.
  updatePaintBoxSize();
  // The box is at least as large as the zoomed picture, so one larger than the viewport gets a pan
  // near 0 and shows its top left corner, whereas fullSize would give it a negative pan. No signal
  // is emitted here; callers announce the change themselves.
  pan_ = view::centreIn(pictureSize(), zoom_, paintBox_);
  updateDivider();
  update();
}

void WorkspaceView::fullSizeAndCenter() {
  if (session_.document.result) applyTransform(view::fullSize(pictureSize(), viewportSize()));
}

void WorkspaceView::calculateBestFitAndCenter() {
  if (session_.document.result) applyTransform(view::bestFit(pictureSize(), viewportSize()));
}

// Zoom and pan are stored first because the paint box and the divider are worked out from them,
// and listeners are told last so that they read a finished state.
void WorkspaceView::applyTransform(const view::Transform& t) {
  zoom_ = t.zoom;
  pan_ = t.pan;
  updatePaintBoxSize();
  updateDivider();
  update();
  announceZoom();
  announceView();
}

void WorkspaceView::fullSizeInPaintBox() {
  if (!session_.document.result) return;
  // Set before centring, which sizes the box and computes the pan from zoom_.
  zoom_ = 1;
  centerImageInPaintBox();
  announceZoom();
  announceView();
}

// The one path for wheel and button steps. Callers pass a zoom that is already clamped, and one
// equal to the current zoom keeps the pan but still restarts the burst.
void WorkspaceView::applyZoom(float newZoom, gfx::Point anchor) {
  zooming_ = true;
  zoomDebounceTimer_.start();  // restarts a running timer
  // Must come before zoom_ is overwritten, as panAbout needs the old zoom to find the point under
  // the anchor.
  pan_ = view::panAbout(pan_, zoom_, newZoom, anchor);
  zoom_ = newZoom;
  updateDivider();
  // The paint box keeps its size until the burst ends.
  update();
  announceZoom();
  announceView();
}

void WorkspaceView::zoomIn() {
  if (!canZoom()) return;
  applyZoom(view::buttonZoom(zoom_, true), {width() / 2.0f, height() / 2.0f});
}

void WorkspaceView::zoomOut() {
  if (!canZoom()) return;
  applyZoom(view::buttonZoom(zoom_, false), {width() / 2.0f, height() / 2.0f});
}

void WorkspaceView::wheelZoomAt(gfx::Point anchor, int delta) {
  if (!canZoom()) return;
  applyZoom(view::wheelZoom(zoom_, delta), anchor);
}

// Turning it on needs a result, but turning it off is accepted without one, so releasing the
// button ends the mode even if the picture has gone meanwhile.
void WorkspaceView::setShowingSource(bool on) {
  if (on && !session_.document.result) return;
  if (showingSource_ == on) return;
  showingSource_ = on;
  update();
}

void WorkspaceView::startZoomRepeat(bool zoomIn) {
  // A click zooms one step at once; holding the button repeats it.
  repeatZoomIn_ = zoomIn;
  if (zoomIn) this->zoomIn();
  else zoomOut();
  // The first repeat comes 50 ms after the immediate step, and the timer runs until
  // stopZoomRepeat.
  zoomRepeatTimer_.start();
}

void WorkspaceView::stopZoomRepeat() { zoomRepeatTimer_.stop(); }

void WorkspaceView::zoomDebounceTick() {
  zoomDebounceTimer_.stop();
  // The flag is part of the render key, so the repaint below draws the picture again with the
  // smooth filter even though zoom and pan are unchanged.
  zooming_ = false;
  updatePaintBoxSize();
  update();
  announceView();
}

void WorkspaceView::openFullScreen() {
  // Taken now and captured by the queued call, so the viewer shows this picture even if the
  // document's result is replaced before the call runs.
  gfx::ImageRef picture = session_.document.result;
  if (!picture) return;
  // Queued: a modal loop started inside the double-click would run under Qt's mouse-event dispatch.
  QPointer<WorkspaceView> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, picture] {
        runGuarded("WorkspaceView::openFullScreen/viewer", [&] {
          // The widget may be destroyed between queuing and running; the QPointer is then null.
          if (!self) return;
          FullScreenViewer viewer(picture, self->window());
          const QScreen* screen = self->screen();
          if (screen) viewer.setGeometry(screen->geometry());
          viewer.exec();
        });
      },
      Qt::QueuedConnection);
}

void WorkspaceView::renderTo(gfx::Surface& target, float deviceScale) const {
  // Showing the source wins over the split: while it is on, neither the second picture nor the bar
  // is drawn. Without a source, both flags come out false and the result is drawn alone.
  const bool source = showingSource_ && session_.document.source;
  const bool split = !source && splitOn_ && session_.document.source;
  view::render(target, source ? session_.document.source : session_.document.result, pictureSize(), transform(),
               zooming_, deviceScale, split ? session_.document.source : nullptr, dividerX_);
  const DividerBar bar = dividerBar();
  if (!split || !bar.visible) return;
  // The bar: 3 pixels of white centred on the divider, over a faint dark shadow.
  gfx::Canvas c(target);
  // From here on coordinates are view units, as dividerBar returns them.
  c.scale(deviceScale, deviceScale);
  gfx::Paint shadow;
  shadow.color = 0x40000000;
  // Shifted one unit right and down from the bar and drawn first, so only a thin strip shows at
  // the bar's right and bottom edges.
  c.drawRect(gfx::Rect::xywh(bar.x - 1 + 1, bar.top + 1, 3, bar.height), shadow);
  gfx::Paint white;
  white.color = 0xFFFFFFFF;
  c.drawRect(gfx::Rect::xywh(bar.x - 1, bar.top, 3, bar.height), white);
}

// Calling it with the split already on still moves the divider back to the middle and ends a
// running drag; the signal is sent only on a real change.
void WorkspaceView::setSplitView(bool on) {
  if (on && !session_.document.result) return;
  const bool changed = on != splitOn_;
  splitOn_ = on;
  draggingDivider_ = false;
  centreDivider();
  update();
  if (changed) emit splitViewChanged(on);
}

void WorkspaceView::centreDivider() {
  if (!splitOn_ || !session_.document.result) return;
  // The middle of the whole zoomed picture, not of its visible part: with pan -200 and 1000 shown
  // pixels it is 300.
  dividerX_ = pan_.x + float(pictureSize().w) * zoom_ / 2;
  updateDivider();
  update();
}

void WorkspaceView::updateDivider() {
  if (!splitOn_ || !session_.document.result) return;
  const modes::Divider d = modes::placeDivider(dividerX_, pan_, zoom_, pictureSize().w, pictureSize().h,
                                               float(height()));
  // The clamped position replaces the wanted one. If the picture is out of view, placeDivider
  // returns its input and nothing is lost.
  dividerX_ = d.x;
}

WorkspaceView::DividerBar WorkspaceView::dividerBar() const {
  if (!splitOn_ || !session_.document.result) return {};
  // Computed afresh on each call without storing it, so drawing and hit testing use the same bar
  // for the current view.
  const modes::Divider d = modes::placeDivider(dividerX_, pan_, zoom_, pictureSize().w, pictureSize().h,
                                               float(height()));
  return {d.visible, d.x, d.top, d.height};
}

void WorkspaceView::paintEvent(QPaintEvent*) {
  runGuarded("WorkspaceView::paintEvent", [this] {
    // One surface pixel per device pixel, so the picture is resampled once, by us, and shown 1:1.
    const qreal dpr = devicePixelRatioF();
    // Rounded up so that a fractional ratio still covers the last partial pixel: 801 units at 1.25
    // are 1001.25 and need 1002.
    const int w = int(std::ceil(width() * dpr)), h = int(std::ceil(height() * dpr));
    if (w <= 0 || h <= 0) return;
    // Holds the state that decides what renderTo draws; anything new that it reads must be added
    // here, or the old surface stays on screen. The widget's height is covered by the surface size
    // test, and the overlay is left out because it is painted on top each time.
    const RenderKey key{session_.document.result ? session_.document.result->uniqueId() : 0,
                        session_.document.source ? session_.document.source->uniqueId() : 0,
                        zoom_,
                        pan_.x,
                        pan_.y,
                        dividerX_,
                        float(dpr),
                        zooming_,
                        showingSource_,
                        splitOn_};
    if (!surface_ || surface_->width() != w || surface_->height() != h) {
      surface_ = gfx::Surface::make(w, h);
      if (!surface_) return;
      // A new surface has no picture yet. The default key has a dpr of 0, which no real key
      // equals, so the next test renders.
      rendered_ = {};
    }
    if (!(key == rendered_)) {
      renderTo(*surface_, float(dpr));
      rendered_ = key;
    }
    // The QImage wraps the surface's memory without copying it, so surface_ must not be replaced
    // while frame is in use.
    QImage frame(reinterpret_cast<const uchar*>(surface_->data()), w, h, qsizetype(surface_->rowBytes()),
                 QImage::Format_ARGB32_Premultiplied);
    // Makes Qt treat the image as w / dpr units wide, which maps its pixels one to one onto the
    // screen.
    frame.setDevicePixelRatio(dpr);
    QPainter painter(this);
    painter.drawImage(0, 0, frame);
    if (overlay_) paintOverlay(painter);
  });
}

void WorkspaceView::paintOverlay(QPainter& painter) const {
  // A light box with a dashed accent edge and a dot on each corner handle, then the text over it.
  painter.setRenderHint(QPainter::Antialiasing);
  // The box with its margin, the same rectangle that grabAt tests, so the dots sit where a press
  // takes hold.
  const gfx::Rect b = overlayBoxViewRect();
  const QRectF box(b.l, b.t, b.width(), b.height());
  const QColor accent = QColor::fromRgba(0xFF4A90E2);
  painter.fillRect(box, QColor::fromRgba(0x40FFFFFF));
  QPen dashed(accent, 2);
  dashed.setDashPattern({4, 2});  // 8 on, 4 off at width 2
  painter.setPen(dashed);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(box);
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
    painter.drawEllipse(corner, 4, 4);
  const gfx::Rect r = overlayViewRect();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(r.l, r.t, r.width(), r.height()), overlayView_);
}

void WorkspaceView::setOverlay(const gfx::ImageRef& image, gfx::Point topLeft, const gfx::Rect& box) {
  overlay_ = image;
  overlayView_ = image ? imageView(image) : QImage();
  overlayTopLeft_ = topLeft;
  overlayBox_ = box;
  // Ends a drag whose overlay has been removed, so later moves are not reported to the owner. A
  // non-null image leaves the drag running, which lets the owner call this from onOverlayDragged
  // or onOverlayResized.
  if (!image) {
    draggingOverlay_ = false;
    resizeHandle_ = text::Grab::None;
    unsetCursor();
  }
  // The handles' cursors follow the pointer only while there is something to grab.
  setMouseTracking(image != nullptr);
  update();
}

gfx::Rect WorkspaceView::overlayViewRect() const {
  if (!overlay_) return {};
  const gfx::Point p = pictureToView(overlayTopLeft_);
  return gfx::Rect::xywh(p.x, p.y, float(overlay_->width()) * zoom_, float(overlay_->height()) * zoom_);
}

gfx::Rect WorkspaceView::overlayBoxViewRect() const {
  if (!overlay_) return {};
  const gfx::Point tl = pictureToView({overlayBox_.l, overlayBox_.t});
  const gfx::Point br = pictureToView({overlayBox_.r, overlayBox_.b});
  // Added after the conversion to view coordinates, so the margin is equally wide on screen at
  // every zoom.
  const float m = text::kBoxMargin;
  return {tl.x - m, tl.y - m, br.x + m, br.y + m};
}

void WorkspaceView::showGrabCursor(gfx::Point p) {
  // Asks the same function as mousePressEvent, so the cursor tells what a press at this point
  // would grab.
  switch (text::grabAt(overlayBoxViewRect(), p)) {
    case text::Grab::TopLeft:
    case text::Grab::BottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case text::Grab::TopRight:
    case text::Grab::BottomLeft: setCursor(Qt::SizeBDiagCursor); break;
    case text::Grab::Move: setCursor(Qt::PointingHandCursor); break;
    case text::Grab::None: unsetCursor(); break;
  }
}

void WorkspaceView::resizeEvent(QResizeEvent* e) {
  // A new size of a view already on screen (maximise, restore, dragging an edge) fits the picture afresh.
  runGuarded("WorkspaceView::resizeEvent", [&] {
    // Dropped at once; the next paint makes one of the new size.
    surface_.reset();
    if (session_.document.result && e->oldSize().isValid() && !e->oldSize().isEmpty() && e->oldSize() != e->size())
      calculateBestFitAndCenter();
  });
}

void WorkspaceView::mousePressEvent(QMouseEvent* e) {
  runGuarded("WorkspaceView::mousePressEvent", [&] {
    e->accept();
    if (!session_.document.result) return;
    const DividerBar bar = dividerBar();
    const QPointF p = e->position();
    // The overlay is tested before the divider and before panning, so a press inside its box goes
    // to it even where the bar lies underneath.
    const text::Grab grab = overlay_ ? text::grabAt(overlayBoxViewRect(), {float(p.x()), float(p.y())})
                                     : text::Grab::None;
    if (grab == text::Grab::Move) {
      draggingOverlay_ = true;
      // Shared with panning. The branches exclude each other, so one press starts only one of the
      // two.
      lastMousePos_ = p;
    } else if (grab != text::Grab::None) {
      resizeHandle_ = grab;
      // Stays fixed for the whole drag: the resize callback gets the total distance from the
      // press, while an overlay drag gets the step since the last move.
      resizeFrom_ = p;
      if (onOverlayResizeStarted) onOverlayResizeStarted(grab);
    } else if (e->button() == Qt::LeftButton && bar.visible && std::abs(float(p.x()) - bar.x) <= 4 &&
               p.y() >= bar.top && p.y() <= bar.top + bar.height) {
      draggingDivider_ = true;
      setCursor(Qt::SplitHCursor);
    } else if (e->button() == Qt::LeftButton) {
      panning_ = true;
      lastMousePos_ = e->position();
      setCursor(Qt::SizeAllCursor);
    } else if (e->button() == Qt::RightButton) {
      setShowingSource(true);
    }
  });
}

void WorkspaceView::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("WorkspaceView::mouseMoveEvent", [&] {
    e->accept();
    if (draggingDivider_) {
      const float w = float(pictureSize().w) * zoom_;
      // Stored directly, kept between the picture's edges even when part of the picture lies
      // outside the view.
      dividerX_ = std::clamp(float(e->position().x()), pan_.x, pan_.x + w);
      update();
      return;
    }
    if (resizeHandle_ != text::Grab::None) {
      const QPointF d = e->position() - resizeFrom_;
      if (onOverlayResized) onOverlayResized(resizeHandle_, {float(d.x()), float(d.y())});
      return;
    }
    if (draggingOverlay_) {
      // Divided by the zoom to give picture pixels: 30 view pixels at zoom 2 move the overlay by
      // 15.
      const QPointF d = (e->position() - lastMousePos_) / double(zoom_);
      lastMousePos_ = e->position();
      if (onOverlayDragged) onOverlayDragged({float(d.x()), float(d.y())});
      return;
    }
    if (overlay_ && !panning_ && !draggingDivider_)
      showGrabCursor({float(e->position().x()), float(e->position().y())});
    if (!panning_) return;
    // Not clamped: the picture may be dragged partly or wholly out of view.
    const QPointF d = e->position() - lastMousePos_;
    pan_.x += float(d.x());
    pan_.y += float(d.y());
    dividerX_ += float(d.x());  // the divider stays on the same picture column
    lastMousePos_ = e->position();
    updateDivider();
    // Panning emits no signal and leaves the paint box alone, since its size depends on the zoom
    // and the viewport but not on the pan.
    update();
  });
}

void WorkspaceView::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("WorkspaceView::mouseReleaseEvent", [&] {
    e->accept();
    // Kept out of the chain below, so a divider drag ends on the release of whichever button comes
    // first.
    if (draggingDivider_) {
      draggingDivider_ = false;
      unsetCursor();
    }
    if (resizeHandle_ != text::Grab::None || draggingOverlay_) {
      resizeHandle_ = text::Grab::None;
      draggingOverlay_ = false;
      unsetCursor();
    } else if (e->button() == Qt::LeftButton && panning_) {
      panning_ = false;
      unsetCursor();
    } else if (e->button() == Qt::RightButton) {
      setShowingSource(false);
    }
  });
}

// Overrides Qt's default, which would treat the second click as another press, so a double-click
// does not start a new pan.
void WorkspaceView::mouseDoubleClickEvent(QMouseEvent* e) {
  runGuarded("WorkspaceView::mouseDoubleClickEvent", [&] {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    // With no callback set, the viewer is allowed.
    if (fullScreenAllowed_ && !fullScreenAllowed_()) return;
    openFullScreen();
  });
}

void WorkspaceView::wheelEvent(QWheelEvent* e) {
  runGuarded("WorkspaceView::wheelEvent", [&] {
    e->accept();  // the workspace never scrolls
    const QPoint a = e->angleDelta();
    // Vertical movement has priority; a purely horizontal one zooms too. Only the sign is used
    // later, so a delta of 240 is one step just like 120.
    const int delta = a.y() != 0 ? a.y() : a.x();
    if (delta == 0) return;  // e.g. the end of a touchpad gesture: no direction, no step
    const QPointF m = e->position();
    wheelZoomAt({float(m.x()), float(m.y())}, delta);
  });
}

}  // namespace app
