/*
 * Draws and runs a small floating colour window that sits inside its parent widget. A left press
 * on the background starts a drag and swaps the shadow for a fade, moves shift the window by the
 * mouse's steps, and the release puts the shadow back. The close button only passes its click on
 * through onClick to onClose, so hiding is left to the owner. The colour is not stored here but
 * read from the colour panel on request.
 */
#include "app/effects_panel/contour_color_window.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/controls/panel_controls.h"
#include "rtl/numbers.h"

namespace app {

ContourCloseButton::ContourCloseButton(QWidget* parent) : QWidget(parent) {
  setObjectName("ContourCloseRect");
  setFixedSize(34, 34);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet("background: transparent;");
}

void ContourCloseButton::enterEvent(QEnterEvent*) {
  runGuarded("ContourCloseButton::enterEvent", [&] {
    hover_ = true;
    update();
  });
}

void ContourCloseButton::leaveEvent(QEvent*) {
  runGuarded("ContourCloseButton::leaveEvent", [&] {
    hover_ = false;
    update();
  });
}

// Accepting the press keeps it from reaching the window behind, which would start a drag, and
// makes the release come to this button.
void ContourCloseButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void ContourCloseButton::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("ContourCloseButton::mouseReleaseEvent", [&] {
    // A click counts only if the button is let go inside the cross, so dragging off it cancels.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
  });
}

void ContourCloseButton::paintEvent(QPaintEvent*) {
  runGuarded("ContourCloseButton::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width(), h = height(), r = 15;
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w - r, 0);
    // Starts at the top of the circle (90 degrees) and sweeps clockwise to its right side: at 34
    // wide the curve runs from (19, 0) to (34, 15).
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 90, -90);
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    p.fillPath(path, QColor::fromRgba(hover_ ? 0xFFFF0303 : 0x01FF0303));
    const QColor tint = QColor::fromRgba(hover_ ? palette::kHover : palette::kCaption);
    p.drawPixmap((width() - 18) / 2, (height() - 18) / 2, tintedIcon("close", 18, tint, devicePixelRatioF()));
  });
}

ContourColorWindow::ContourColorWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("ContourColorWindow");
  setFixedSize(kWidth, kHeight);
  colorPanel_ = new ColorPanel(this);
  colorPanel_->setObjectName("ContourColorPanel");
  // In the 170 x 200 window this gives 142 x 148, leaving 14 at the sides and bottom and 38 on top
  // for the grip and the cross.
  colorPanel_->setGeometry(14, 38, width() - 28, height() - 52);
  closeButton_ = new ContourCloseButton(this);
  closeButton_->move(width() - closeButton_->width(), 0);
  // onClose is looked up at the click, so the owner may set it after construction.
  closeButton_->onClick = [this] {
    if (onClose) onClose();
  };
  // An explicit hide keeps the window from appearing along with its parent.
  hide();
}

void ContourColorWindow::setShadowEnabled(bool on) {
  if (on) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(18);
    shadow->setColor(QColor(0, 0, 0, 128));
    // The widget owns its effect and deletes the one it replaces, so a new shadow is made each
    // time instead of keeping a pointer to the old one.
    setGraphicsEffect(shadow);
  } else {
    setGraphicsEffect(nullptr);
  }
}

gfx::Color ContourColorWindow::readColor() const {
  const QColor c = colorPanel_->color();
  // Scales the alpha fraction to a byte, 0.2 becoming 51; the clamp below stops a negative value
  // from turning into a huge unsigned one.
  const int alpha = int(rtl::roundHalfEven(colorPanel_->alphaValue() * 255));
  return gfx::argb(unsigned(std::clamp(alpha, 0, 255)), unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

void ContourColorWindow::paintEvent(QPaintEvent*) {
  runGuarded("ContourColorWindow::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(palette::kFloatingFill));
    p.drawRoundedRect(QRectF(rect()), 15, 15);
    // A grip in the title row shows that the window can be moved.
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 15, 32, 4), 2, 2);
  });
}

void ContourColorWindow::mousePressEvent(QMouseEvent* e) {
  runGuarded("ContourColorWindow::mousePressEvent", [&] {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    lastPos_ = e->globalPosition().toPoint();
    raise();
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.75);
    setGraphicsEffect(fade);  // replaces (and so disables) the shadow
  });
}

void ContourColorWindow::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("ContourColorWindow::mouseMoveEvent", [&] {
    if (!dragging_) return;
    const QPoint now = e->globalPosition().toPoint();
    // Global positions are used because local ones shift as the window moves. Going from (100,
    // 100) to (104, 98) moves it by (4, -2), and lastPos_ then becomes the start of the next step.
    move(pos() + (now - lastPos_));
    lastPos_ = now;
  });
}

void ContourColorWindow::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("ContourColorWindow::mouseReleaseEvent", [&] {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    // Also ends the fade, since a widget has one graphics effect at a time; a window hidden during
    // the drag gets none.
    setShadowEnabled(isVisible());
  });
}

}  // namespace app
