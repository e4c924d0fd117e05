/*
 * Shows a crop of the source picture straight away while the user zooms or pans, and later
 * replaces it with the result of an effect run on the same crop. Input handlers change the
 * viewport shared through the DocumentHost, redraw the crop and restart the debounce timer; its
 * tick cancels the current run and arms the preview timer, whose tick starts the new run. Pictures
 * reported by runs come back through showPreviewPicture and installPreview, which replace the
 * bitmap that paintEvent draws. A small badge inside the box shows the zoom and passes clicks back
 * to the box.
 */
#include "app/effects_panel/preview_box.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "app/controls/panel_controls.h"
#include "app/document/document_host.h"
#include "engine/effect_engine.h"
#include "gfx/canvas.h"
#include "gfx/surface.h"
#include "rtl/numbers.h"
#include "rtl/tick.h"

namespace app {

namespace {

constexpr int kPreviewTimerMs = 500;
constexpr int kDebounceMs = 1000;
// Least time between two pan moves that cancel the run and restart the debounce. It is well below
// the debounce pause, so a drag that keeps moving pushes the debounce back before it can fire.
constexpr uint32_t kPanRequestGapMs = 200;
constexpr float kCornerRadius = 16;
// The hidden percentage label whose bounds centre the progress ring.
constexpr int kPercentLabelW = 48, kPercentLabelH = 20;
constexpr int kBadgeIconSize = 16;

// Turns a zoom factor into whole percent, so 1.21 gives "121%" and 0.25 gives "25%".
QString percentText(double zoom) { return QString::number(rtl::roundHalfEven(zoom * 100)) + "%"; }

}  // namespace

// The zoom icons of the badge: tinted 16 x 16 pictures, white under the mouse.
class BadgeIcon : public TintedIconButton {
public:
  BadgeIcon(QWidget* badge, const char* name, const char* icon)
      : TintedIconButton(badge, name, icon, kBadgeIconSize, palette::kCaption, palette::kHover) {}
};

// The zoom badge inside the box: invisible until the mouse is over it; its icons zoom the crop in
// and out, a click elsewhere on it returns to 100 %.
class ZoomBadge : public QWidget {
public:
  // Both icons must exist before setOpacity is called, because it walks over them; that is why the
  // badge is hidden last.
  ZoomBadge(PreviewBox& box) : QWidget(&box), box_(box) {
    setObjectName("zoomBadge");
    setFixedSize(100, 36);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("background: transparent;");
    text_ = "100%";
    // With a badge of 100 x 36 and icons of 16, this gives y = 10, the left icon at x = 10 and the
    // right one at x = 74.
    const int iconY = (height() - kBadgeIconSize) / 2, inset = 10;
    zoomOut_ = new BadgeIcon(this, "zoomOutIcon", "zoom_out");
    zoomOut_->move(inset, iconY);
    zoomOut_->onClick = [this] { box_.zoomOut(); };
    zoomIn_ = new BadgeIcon(this, "zoomInIcon", "zoom_in");
    zoomIn_->move(width() - inset - kBadgeIconSize, iconY);
    zoomIn_->onClick = [this] { box_.zoomIn(); };
    for (BadgeIcon* icon : {zoomOut_, zoomIn_})
      icon->onHover = [this](bool entered) {
        // Leaving an icon may mean moving onto the badge around it. The cursor position is
        // therefore checked against the badge, which hides only when the pointer is outside both.
        setOpacity(entered || rect().contains(mapFromGlobal(QCursor::pos())) ? 0.8 : 0);
      };
    setOpacity(0);
  }
  void setText(const QString& t) {
    text_ = t;
    update();
  }
  const QString& text() const { return text_; }
  double opacity() const { return opacity_; }
  // The painter opacity used in paintEvent does not reach child widgets, so each icon gets its own
  // opacity effect. The effect is made on the first call, belongs to the icon from then on and is
  // reused later.
  void setOpacity(double o) {
    opacity_ = o;
    // The icons show and hide with the badge.
    for (BadgeIcon* icon : {zoomOut_, zoomIn_}) {
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect());
      if (!effect) {
        effect = new QGraphicsOpacityEffect(icon);
        icon->setGraphicsEffect(effect);
      }
      effect->setOpacity(o);
    }
    update();
  }

protected:
  void enterEvent(QEnterEvent*) override {
    runGuarded("ZoomBadge::enterEvent", [&] {
      // The zoom can change while the badge is hidden, so the text is read afresh. No separate
      // repaint is needed, since setOpacity asks for one.
      text_ = box_.zoomText();
      setOpacity(0.8);
    });
  }
  void leaveEvent(QEvent*) override {
    runGuarded("ZoomBadge::leaveEvent", [&] { setOpacity(0); });
  }
  // Accepting the press keeps it from reaching the PreviewBox underneath, where it would cancel
  // the run and begin a drag.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("ZoomBadge::mouseReleaseEvent", [&] {
      // Dragging off the badge before letting go abandons the click.
      if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) box_.resetZoom();
    });
  }
  void paintEvent(QPaintEvent*) override {
    runGuarded("ZoomBadge::paintEvent", [&] {
      if (opacity_ <= 0) return;
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setOpacity(opacity_);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(palette::kDarkFill));
      p.drawRoundedRect(QRectF(rect()), 15, 15);
      QFont f = font();
      f.setPixelSize(13);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor::fromRgba(palette::kHover));
      p.drawText(rect(), Qt::AlignCenter, text_);
    });
  }

private:
  PreviewBox& box_;
  QString text_;
  double opacity_ = 0;
  BadgeIcon* zoomOut_ = nullptr;
  BadgeIcon* zoomIn_ = nullptr;
};

PreviewBox::PreviewBox(DocumentHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("previewBox");
  setFixedSize(kBoxSize, kBoxSize);
  setCursor(Qt::SizeAllCursor);
  // Qt does not erase the background under this attribute, so paintEvent has to cover the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Both timers repeat, so their handlers must stop them. The preview timer relies on this:
  // leaving it running is how it retries while a slider is held.
  updatePreviewTimer_.setInterval(kPreviewTimerMs);
  previewDebounceTimer_.setInterval(kDebounceMs);
  connect(&updatePreviewTimer_, &QTimer::timeout, this,
          [this] { runGuarded("PreviewBox::PreviewBox/onPreviewTimer", [this] { onPreviewTimer(); }); });
  connect(&previewDebounceTimer_, &QTimer::timeout, this,
          [this] { runGuarded("PreviewBox::PreviewBox/onPreviewDebounce", [this] { onPreviewDebounce(); }); });
  badge_ = new ZoomBadge(*this);
  badge_->move((kBoxSize - badge_->width()) / 2, kBoxSize - badge_->height() - 12);

  // The engine crops previews for a box of this size.
  host_.previewViewport().boxWidth = kBoxSize;
  host_.previewViewport().boxHeight = kBoxSize;
  // Written as a negated comparison so that a NaN zoom is replaced too, not just zero and negative
  // values. Crop sizes divide by this value.
  if (!(host_.previewViewport().zoom > 0)) host_.previewViewport().zoom = 1;
}

QString PreviewBox::zoomText() const { return percentText(host_.previewViewport().zoom); }

void PreviewBox::showZoom() { badge_->setText(zoomText()); }

// Dragging right moves the crop left, so the picture follows the pointer. At zoom 2, a start of
// 100 and a drag of 50 view pixels give 100 - 25 = 75. When the crop is larger than the picture
// the limit is 0, which pins the start to 0.
int PreviewBox::pannedStart(int start, double mouseDelta, float zoom, int pictureSide, int boxSide) {
  const double moved = double(start) - mouseDelta / double(zoom);
  const double limit = std::max(0.0, double(pictureSide) - cropExtent(boxSide, zoom));
  return int(rtl::roundHalfEven(std::clamp(moved, 0.0, limit)));
}

// Only the sign of the delta counts, so a fast wheel turn reported as one event is still one step:
// 1 becomes 1.1, and 4.8 becomes 5.28, cut to 5. A delta of 0 would zoom out, so wheelEvent
// filters it beforehand.
float PreviewBox::zoomedBy(float zoom, int wheelDelta) {
  const double factor = wheelDelta > 0 ? 1.1 : 1 / 1.1;
  return std::clamp(float(double(zoom) * factor), kMinZoom, kMaxZoom);
}

// Going in from 1 gives 1.2, then 1.44; going out from 0.28 gives about 0.233, which is raised to
// 0.25.
float PreviewBox::steppedBy(float zoom, bool zoomIn) {
  const double z = zoomIn ? double(zoom) * kIconZoomStep : double(zoom) / kIconZoomStep;
  return std::clamp(float(z), kMinZoom, kMaxZoom);
}

bool PreviewBox::hasPicture() const {
  const engine::Session& session = host_.session();
  return session.document.result && session.document.source;
}

void PreviewBox::startPreviewTimer() {
  // A running timer keeps its deadline, so a stream of requests cannot put the preview off for
  // ever. restartDebounce does the opposite.
  if (!updatePreviewTimer_.isActive()) updatePreviewTimer_.start();
}

// Each call moves the deadline a full second ahead. As the debounce tick only arms the preview
// timer, the run starts about 1.5 seconds after the last zoom or pan.
void PreviewBox::restartDebounce() {
  previewDebounceTimer_.stop();
  previewDebounceTimer_.start();
}

void PreviewBox::onPreviewTimer() {
  engine::Session& session = host_.session();
  if (!session.document.source || strokeBusy()) {
    updatePreviewTimer_.stop();
    return;
  }
  // Held sliders keep the request back; the timer asks again in 500 ms.
  if (slidersHeld_) return;
  // Stopped before the run starts, so that one request leads to one run instead of another every
  // 500 ms.
  updatePreviewTimer_.stop();
  // The panel writes each slider's value into the table as it moves: the run reads it there.
  if (const engine::EffectDescriptor* effect = host_.selectedEffect())
    startPreviewRun(*effect, host_.params()(*effect).value);
}

// Without a loaded picture the crop keeps its default value. Otherwise the viewport works it out
// from the source size, the same picture drawZoomedPreview draws from.
void PreviewBox::startPreviewRun(const engine::EffectDescriptor& effect, const std::array<int, 5>& values) {
  engine::Session& session = host_.session();
  engine::PreviewCrop crop;
  // The crop start is pulled back inside the picture and stays there.
  if (session.document.result && session.document.source)
    crop = host_.previewViewport().cropFor(session.document.source->width(), session.document.source->height());
  engine::EffectEngine::instance().startPreview(session, effect, values, crop);
}

// Unlike the timer's path, this one does not wait for held sliders.
void PreviewBox::previewNow() {
  engine::Session& session = host_.session();
  const engine::EffectDescriptor* effect = host_.selectedEffect();
  if (!session.document.source || !effect) return;
  // A manual-brush stroke being applied keeps previews back; the timer asks again after it.
  if (strokeBusy()) {
    startPreviewTimer();
    return;
  }
  startPreviewRun(*effect, host_.params()(*effect).value);
}

void PreviewBox::requestEffectPreview() {
  engine::Session& session = host_.session();
  if (!session.document.result || !host_.selectedEffect()) return;
  // Raising the generation marks previews requested earlier as outdated, and the cancel flag asks
  // the current run to stop. The new run starts only at the timer tick, so several requests within
  // 500 ms share one run.
  session.run.previewGeneration.fetch_add(1);
  session.run.cancel.store(true);
  startPreviewTimer();
}

void PreviewBox::onPreviewDebounce() {
  // Without this stop the timer would fire again a second later and cancel the very run it had led
  // to.
  previewDebounceTimer_.stop();
  engine::Session& session = host_.session();
  if (strokeBusy() || !session.document.result || !host_.selectedEffect()) return;
  session.run.previewGeneration.fetch_add(1);
  session.run.cancel.store(true);
  startPreviewTimer();
}

void PreviewBox::documentReplaced() {
  if (!hasPicture()) {
    // No picture, no preview: an empty box as at start.
    bitmap_ = nullptr;
    percentText_.clear();
    update();
    return;
  }
  // The plain crop is drawn first so that the box shows the new picture during the wait, and also
  // when no effect is selected.
  drawZoomedPreview();
  engine::Session& session = host_.session();
  if (!session.document.result || !host_.selectedEffect()) return;
  // Previews of the old picture are of no use any more.
  session.run.previewGeneration.fetch_add(1);
  startPreviewTimer();
}

// Corrections to the crop start are written back to the shared viewport, so the run that follows
// uses the place shown here. For a source 400 wide at zoom 1 the crop is 225 wide, and a start of
// 300 is pulled back to 175. A source smaller than the crop gets start 0.
void PreviewBox::drawZoomedPreview() {
  engine::Session& session = host_.session();
  if (!hasPicture()) return;
  const gfx::ImageRef& source = session.document.source;
  const float zoom = host_.previewViewport().zoom > 0 ? host_.previewViewport().zoom : 1;
  host_.previewViewport().startX = std::max(host_.previewViewport().startX, 0);
  host_.previewViewport().startY = std::max(host_.previewViewport().startY, 0);
  const double w = cropExtent(width(), zoom), h = cropExtent(height(), zoom);
  // The crop is drawn from the source picture, so it is kept inside the source's bounds.
  if (host_.previewViewport().startX + w > source->width())
    host_.previewViewport().startX = std::max(0, int(rtl::roundHalfEven(source->width() - w)));
  if (host_.previewViewport().startY + h > source->height())
    host_.previewViewport().startY = std::max(0, int(rtl::roundHalfEven(source->height() - h)));

  // This bitmap is in logical pixels; paintEvent scales it to the screen. If no surface can be
  // made, the previous picture stays.
  auto surface = gfx::Surface::make(width(), height());
  if (!surface) return;
  gfx::Canvas canvas(*surface);
  canvas.clear(0xFFFFFFFF);
  const gfx::Rect src = gfx::Rect::xywh(float(host_.previewViewport().startX), float(host_.previewViewport().startY),
                                        float(w), float(h));
  const gfx::Rect dst = gfx::Rect::xywh(0, 0, float(width()), float(height()));
  canvas.drawImageRect(source, src, dst, gfx::Sampling::mitchell());
  bitmap_ = surface->snapshot();
  update();
}

void PreviewBox::showPreviewPicture(const gfx::ImageRef& snapshot, int percent) {
  // A preview still on its way when the picture went (a full reset) is of nothing shown.
  if (!snapshot || !hasPicture()) return;
  bitmap_ = snapshot;
  // A percentage outside 1 to 100 hides the text but the snapshot is still shown.
  percentText_ = percent >= 1 && percent <= 100 ? QString::number(percent) + "%" : QString();
  update();
}

// Stretches the whole result over a white view of the given size. The finished picture also
// removes the percentage text, which would otherwise stay over it.
void PreviewBox::installPreview(const gfx::ImageRef& result, int viewW, int viewH) {
  if (!result || viewW <= 0 || viewH <= 0 || !hasPicture()) return;
  auto surface = gfx::Surface::make(viewW, viewH);
  if (!surface) return;
  gfx::Canvas canvas(*surface);
  canvas.clear(0xFFFFFFFF);
  canvas.drawImageRect(result, gfx::Rect::xywh(0, 0, float(result->width()), float(result->height())),
                       gfx::Rect::xywh(0, 0, float(viewW), float(viewH)), gfx::Sampling::mitchell());
  bitmap_ = surface->snapshot();
  percentText_.clear();
  update();
}

void PreviewBox::previewEnded() {
  percentText_.clear();
  update();
}

void PreviewBox::resetZoom() {
  host_.previewViewport().zoom = 1;
  // The zoom must be set before this call, which reads it and pulls the crop start back if the
  // larger crop would run past the picture's edge.
  drawZoomedPreview();
  restartDebounce();
  badge_->setText("100%");
}

void PreviewBox::zoomIn() { stepZoom(true); }

void PreviewBox::zoomOut() { stepZoom(false); }

// The crop start is left alone, so zooming holds the top left corner of the crop in place rather
// than its centre, unless the edge correction in drawZoomedPreview moves it.
void PreviewBox::stepZoom(bool zoomIn) {
  const float zoom = host_.previewViewport().zoom > 0 ? host_.previewViewport().zoom : 1;
  host_.previewViewport().zoom = steppedBy(zoom, zoomIn);
  drawZoomedPreview();
  restartDebounce();
  showZoom();
}

void PreviewBox::wheelEvent(QWheelEvent* e) {
  // Accepted even when there is no picture, so the wheel does not scroll a parent widget while the
  // pointer is over the box.
  e->accept();
  runGuarded("PreviewBox::wheelEvent", [&] {
    if (!hasPicture()) return;
    const QPoint delta = e->angleDelta();
    // Vertical movement wins; horizontal movement zooms only when there is no vertical part.
    const int d = delta.y() != 0 ? delta.y() : delta.x();
    if (d == 0) return;  // a touchpad's phase event without movement
    host_.previewViewport().zoom = zoomedBy(host_.previewViewport().zoom, d);
    drawZoomedPreview();
    restartDebounce();
    showZoom();
  });
}

void PreviewBox::mousePressEvent(QMouseEvent* e) {
  runGuarded("PreviewBox::mousePressEvent", [&] {
    if (e->button() != Qt::LeftButton) return;
    // Touching the preview stops a running final run: the user is still choosing.
    host_.session().run.cancel.store(true);
    // A pending preview would start in the middle of the drag. Releasing the button makes sure
    // that one is on its way again.
    updatePreviewTimer_.stop();
    lastPanPos_ = e->position();
    dragging_ = true;
  });
}

void PreviewBox::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("PreviewBox::mouseMoveEvent", [&] {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton) || !hasPicture()) return;
    engine::Session& session = host_.session();
    const float zoom = host_.previewViewport().zoom > 0 ? host_.previewViewport().zoom : 1;
    const QPointF pos = e->position();
    // Clamped against the source picture, the one the crop is taken from.
    const gfx::ImageRef& source = session.document.source;
    // The pointer's movement since the last event is used, not since the press, because the start
    // already holds the earlier moves. lastPanPos_ must therefore be updated after both axes are
    // done.
    host_.previewViewport().startX = pannedStart(host_.previewViewport().startX, pos.x() - lastPanPos_.x(), zoom,
                                                 source->width(), width());
    host_.previewViewport().startY = pannedStart(host_.previewViewport().startY, pos.y() - lastPanPos_.y(), zoom,
                                                 source->height(), height());
    lastPanPos_ = pos;
    drawZoomedPreview();
    // The crop is redrawn on each move, but cancelling and restarting the debounce is limited to
    // once per gap.
    if (rtl::ticksSince(lastPanTime_) > kPanRequestGapMs) {
      lastPanTime_ = rtl::tickCount();
      session.run.cancel.store(true);
      restartDebounce();
    }
  });
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("PreviewBox::mouseReleaseEvent", [&] {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = false;
    // A drag has usually left the debounce running, and its tick will ask for the preview. After a
    // plain click nothing is pending, so the timer stopped by the press is started here.
    if (!previewDebounceTimer_.isActive()) startPreviewTimer();
  });
}

void PreviewBox::paintEvent(QPaintEvent*) {
  runGuarded("PreviewBox::paintEvent", [&] {
    const qreal dpr = devicePixelRatioF();
    // The surface is made in device pixels to stay sharp on scaled screens: 225 at a ratio of 1.5
    // is 337.5, rounded to 338. The canvas is then scaled, so the drawing below uses logical
    // units.
    const int pw = std::max(1, int(rtl::roundHalfEven(width() * dpr))),
              ph = std::max(1, int(rtl::roundHalfEven(height() * dpr)));
    auto surface = gfx::Surface::make(pw, ph);
    if (!surface) return;
    {
      gfx::Canvas c(*surface);
      c.clear(palette::kPanelFill);
      c.scale(float(dpr), float(dpr));
      const gfx::Rect bounds = gfx::Rect::xywh(0, 0, float(width()), float(height()));
      if (bitmap_)
        c.drawImageRect(bitmap_, gfx::Rect::xywh(0, 0, float(bitmap_->width()), float(bitmap_->height())), bounds,
                        gfx::Sampling::mitchell());

      // Rounded corners: the panel's colour outside the rounded rectangle.
      gfx::Path corners;
      corners.addRect(bounds);
      corners.addRoundRect(bounds, kCornerRadius, kCornerRadius);
      // Under the even-odd rule the area covered by both shapes is left empty, so only the four
      // corners outside the rounded rectangle are filled.
      corners.evenOdd = true;
      gfx::Paint cornerPaint;
      cornerPaint.color = palette::kDarkFill;
      cornerPaint.antiAlias = true;
      c.drawPath(corners, cornerPaint);

      // Inner shadow: a frame around the box casts its shadow inwards, clipped to the rounded box.
      c.save();
      // The clip hides the frame itself, which lies wholly outside the rounded box, and leaves
      // just the shadow it throws inwards.
      c.clipRoundRect(bounds, kCornerRadius, kCornerRadius, true);
      gfx::Path frame;
      frame.addRect({bounds.l - 50, bounds.t - 50, bounds.r + 50, bounds.b + 50});
      frame.addRoundRect(bounds, kCornerRadius, kCornerRadius);
      frame.evenOdd = true;
      gfx::Paint shadow;
      shadow.color = 0xFF000000;
      shadow.antiAlias = true;
      shadow.imageFilter.dropShadow(4, 4, 7, 7, 0xE5000000);
      c.drawPath(frame, shadow);
      c.restore();

      // Progress ring around the percentage while a preview runs.
      const int percent = host_.session().run.progressPercent.load();
      if (percent > 0 && percent < 100) {
        const float cx = width() / 2.0f, cy = height() / 2.0f;
        const float radius = kPercentLabelH / 2.0f + 10;
        gfx::Paint ring;
        ring.stroke = true;
        ring.strokeWidth = 3;
        ring.antiAlias = true;
        ring.cap = gfx::Paint::RoundCap;
        ring.color = palette::kProgressRing;
        // The arc starts at the top, at -90 degrees, and its sweep grows with progress: 25 percent
        // gives 90 degrees.
        c.drawArc({cx - radius, cy - radius, cx + radius, cy + radius}, -90, float(percent) / 100 * 360, ring);
      }
    }
    QPainter p(this);
    // The QImage uses the surface's memory without copying it, so the surface must live until
    // drawImage is done. The canvas has already gone out of scope by then.
    QImage view(reinterpret_cast<const uchar*>(surface->data()), surface->width(), surface->height(),
                qsizetype(surface->rowBytes()), QImage::Format_ARGB32_Premultiplied);
    // Tells Qt that the image is in device pixels; otherwise it would be drawn too large on a
    // scaled screen.
    view.setDevicePixelRatio(dpr);
    p.drawImage(0, 0, view);
    if (!percentText_.isEmpty()) {
      QFont f = font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      const QRect label((width() - kPercentLabelW) / 2, (height() - kPercentLabelH) / 2, kPercentLabelW,
                        kPercentLabelH);
      // A translucent black copy one pixel lower keeps the white digits readable on bright
      // pictures.
      p.setPen(QColor(0, 0, 0, 140));
      p.drawText(label.translated(0, 1), Qt::AlignCenter, percentText_);
      p.setPen(Qt::white);
      p.drawText(label, Qt::AlignCenter, percentText_);
    }
  });
}

}  // namespace app
