/*
 * Shows one picture on white in a modal dialog. paintEvent draws the view into an off-screen
 * surface through render and pictureRect, and later paints copy that surface until a resize drops
 * it. The dialog ends through accept(), on a mouse release that follows a press or on the release
 * of a key.
 */
#include "full_screen_viewer.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/controls/panel_controls.h"
#include "gfx/canvas.h"

namespace app {

namespace {

// Taken from each dimension as a whole, so at least 50 pixels stay free on each side.
constexpr int kMargin = 100;

}  // namespace

FullScreenViewer::FullScreenViewer(gfx::ImageRef picture, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), picture_(std::move(picture)) {
  setModal(true);
  // Qt does not clear the background first, so paintEvent has to fill the whole area itself, also
  // when no surface could be made.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setWindowState(Qt::WindowMaximized);
}

FullScreenViewer::~FullScreenViewer() = default;

gfx::Rect FullScreenViewer::pictureRect(int pw, int ph, int cw, int ch) {
  if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0) return {};
  // A 2000 by 1000 picture in 1920 by 1080 gets min(0.91, 0.98) = 0.91, so 1820 by 910 at (50,
  // 85). Small pictures are enlarged by the same rule.
  const double s = std::min(double(cw - kMargin) / pw, double(ch - kMargin) / ph);
  // An area of 100 pixels or less in either direction gives a scale of zero or below.
  if (!(s > 0)) return {};
  const double w = pw * s, h = ph * s;
  const double x = (cw - w) / 2, y = (ch - h) / 2;
  return {float(x), float(y), float(x + w), float(y + h)};
}

void FullScreenViewer::render(gfx::Surface& target, const gfx::ImageRef& picture) {
  gfx::Canvas c(target);
  c.clear(0xFFFFFFFF);
  if (!picture) return;
  const gfx::Rect dst = pictureRect(picture->width(), picture->height(), target.width(), target.height());
  if (dst.empty()) return;
  gfx::Paint p;
  p.antiAlias = true;
  // A soft shadow 15 pixels below the picture, which lifts it off the white.
  p.imageFilter.dropShadow(0, 15, 20, 20, 0x60000000);
  c.drawImageRect(picture, gfx::Rect{0, 0, float(picture->width()), float(picture->height())}, dst,
                  gfx::Sampling::catmullRom(), &p);
}

void FullScreenViewer::paintEvent(QPaintEvent*) {
  runGuarded("FullScreenViewer::paintEvent", [this] {
    QPainter painter(this);
    if (!frame_ || frame_->width() != width() || frame_->height() != height()) {
      frame_ = gfx::Surface::make(width(), height());
      if (frame_) render(*frame_, picture_);
    }
    if (!frame_) {
      painter.fillRect(rect(), Qt::white);
      return;
    }
    // The QImage uses the surface's memory without copying it, so the surface must stay alive
    // through the draw.
    painter.drawImage(0, 0,
                      QImage(reinterpret_cast<const uchar*>(frame_->data()), frame_->width(), frame_->height(),
                             qsizetype(frame_->rowBytes()), QImage::Format_ARGB32_Premultiplied));
  });
}

void FullScreenViewer::resizeEvent(QResizeEvent*) {
  runGuarded("FullScreenViewer::resizeEvent", [this] { frame_.reset(); });
}

void FullScreenViewer::showEvent(QShowEvent*) {
  runGuarded("FullScreenViewer::showEvent", [this] {
    setFocus(Qt::OtherFocusReason);
    activateWindow();
  });
}

// A click closes only when it started here: the release ending the double-click that opened the
// viewer must not close it at once.
void FullScreenViewer::mousePressEvent(QMouseEvent* e) {
  runGuarded("FullScreenViewer::mousePressEvent", [&] {
    e->accept();
    pressed_ = true;
  });
}

void FullScreenViewer::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("FullScreenViewer::mouseReleaseEvent", [&] {
    e->accept();
    if (pressed_) accept();
  });
}

// Keys close on release; the press is swallowed so that Escape does not close before its release.
void FullScreenViewer::keyPressEvent(QKeyEvent* e) {
  runGuarded("FullScreenViewer::keyPressEvent", [&] { e->accept(); });
}

void FullScreenViewer::keyReleaseEvent(QKeyEvent* e) {
  runGuarded("FullScreenViewer::keyReleaseEvent", [&] {
    e->accept();
    // A held key can repeat with releases of its own; those are skipped, so the viewer closes when
    // the key is really let go.
    if (!e->isAutoRepeat()) accept();
  });
}

}  // namespace app
