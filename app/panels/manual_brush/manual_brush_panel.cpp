/*
 * Turns mouse input over the workspace into strokes in a StrokeMask and draws the stroke under way
 * above the picture. A left press begins a stroke, moves extend it, and the release commits it,
 * sets applying_ and calls onStroke; from then on left presses do nothing until resetMask ends
 * that state. The panel covers exactly the workspace's rectangle, so its mouse positions serve
 * directly as view positions, and the workspace's zoom and pan are read afresh for each
 * conversion. The control box is a child of the panel, and its size and softness sliders feed the
 * mask's brush.
 */
#include "app/panels/manual_brush/manual_brush_panel.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>

#include "app/controls/panel_controls.h"
#include "app/language/translate_component.h"
#include "app/panels/common/tool_panel.h"
#include "app/view/workspace_view.h"

namespace app {

namespace {

constexpr qreal kIdleOpacity = 0.8;
// Polled 25 times a second while the pointer is inside, because Ctrl can go down or up without a
// mouse event.
constexpr int kCtrlPollMs = 40;
// The stroke under way shows in translucent magenta.
constexpr QRgb kStrokeColor = 0xFF00FF;
// Full coverage shows at 192 of 255, about three quarters opaque; coverage 128 gives 128 * 192 /
// 255 = 96.
constexpr int kStrokeAlpha = 0xC0;

const char* const kSliderStyle =
    " QSlider::groove:horizontal { height: 4px; background: #1F2937; border-radius: 2px; }"
    " QSlider::sub-page:horizontal { background: #61B9D2; border-radius: 2px; }"
    " QSlider::handle:horizontal { background: white; width: 14px; margin: -5px 0; border-radius: 7px; }";

}  // namespace

// ---------------------------------------------------------------- the control box

BrushControlBox::BrushControlBox(QWidget* parent) : QWidget(parent) {
  setObjectName("ManualBrushControls");
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::SizeAllCursor);
  setStyleSheet(QString(kToolPanelStyle) + kSliderStyle);
  // A graphics effect fades the box together with its sliders and button, and the widget takes
  // ownership of it.
  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(kIdleOpacity);
  setGraphicsEffect(fade);

  // Must exist before the addRow calls below, which fetch it through layout().
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 16, 20, 16);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(10);
  size_ = addRow("Size", 500, 0);
  softness_ = addRow("Softness", 100, 1);
  opacity_ = addRow("Opacity", 100, 2);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName("ManualBrushClose");
  close_->setCursor(Qt::PointingHandCursor);
  close_->setAutoDefault(false);
  close_->setProperty("role", "primary");
  grid->addWidget(close_, 3, 0, 1, 3, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
}

// Adds caption, slider and number as one grid row, all owned by the box. The untranslated caption
// goes into the slider's object name, so "Size" gives "ManualBrushSize" whatever language is
// shown.
QSlider* BrushControlBox::addRow(const char* caption, int maximum, int row) {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* label = new QLabel(translated(caption), this);
  label->setFixedWidth(70);
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(QStringLiteral("ManualBrush%1").arg(QString::fromUtf8(caption)));
  slider->setRange(0, maximum);
  slider->setCursor(Qt::PointingHandCursor);
  auto* value = new QLabel(this);
  value->setFixedWidth(34);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
  // A new slider stands at 0 and sends no valueChanged until it moves, so the number is filled in
  // once by hand.
  value->setNum(slider->value());
  grid->addWidget(label, row, 0);
  grid->addWidget(slider, row, 1);
  grid->addWidget(value, row, 2);
  return slider;
}

// The inner max keeps the upper limit at 0 or more, as std::clamp needs limits in order. In a
// parent 1000 wide x stays within 0..540; in one 400 wide, narrower than the box, it is 0.
void BrushControlBox::moveInside(QPoint pos) {
  const QWidget* p = parentWidget();
  if (!p) return;
  move(std::clamp(pos.x(), 0, std::max(0, p->width() - width())),
       std::clamp(pos.y(), 0, std::max(0, p->height() - height())));
}

void BrushControlBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x31, 0x41, 0x58));
  p.drawRoundedRect(rect(), 15, 15);
}

void BrushControlBox::mousePressEvent(QMouseEvent* e) {
  runGuarded("BrushControlBox::mousePressEvent", [&] {
    // Accepted for every button, since an ignored press would travel on to the panel below and
    // could start a stroke there.
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragStartPos_ = pos();
    dragStartMouse_ = e->globalPosition().toPoint();
  });
}

void BrushControlBox::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("BrushControlBox::mouseMoveEvent", [&] {
    e->accept();
    // The offset is taken from the start of the drag, so a box stopped at an edge meets the
    // pointer again at the same spot when it comes back. Global positions are used because local
    // ones shift as the box itself moves.
    if (dragging_) moveInside(dragStartPos_ + (e->globalPosition().toPoint() - dragStartMouse_));
  });
}

void BrushControlBox::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("BrushControlBox::mouseReleaseEvent", [&] {
    e->accept();
    if (e->button() == Qt::LeftButton) dragging_ = false;
  });
}

void BrushControlBox::enterEvent(QEnterEvent*) {
  runGuarded("BrushControlBox::enterEvent", [&] {
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) fade->setOpacity(1);
  });
}

void BrushControlBox::leaveEvent(QEvent*) {
  runGuarded("BrushControlBox::leaveEvent", [&] {
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) fade->setOpacity(kIdleOpacity);
  });
}

// ---------------------------------------------------------------- the panel

ManualBrushPanel::ManualBrushPanel(WorkspaceView& workspace) : QWidget(&workspace), workspace_(workspace) {
  setObjectName("ManualBrushPanel");
  // Qt then fills no background before paintEvent, which leaves the workspace visible underneath.
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, moves arrive only while a button is held, and the brush outline could not
  // follow a hovering pointer.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setGeometry(workspace.rect());
  // A child is not resized with its parent, so eventFilter watches for the workspace's resize
  // events.
  workspace.installEventFilter(this);
  controls_ = new BrushControlBox(this);
  // Opacity is left out because it is no part of the mask: setBrush takes size and softness only.
  for (QSlider* s : {controls_->size(), controls_->softness()})
    connect(s, &QSlider::valueChanged, this,
            [this] { runGuarded("ManualBrushPanel::ManualBrushPanel/readBrush", [&] { readBrush(); }); });
  connect(controls_->closeButton(), &QPushButton::clicked, this, [this] {
    runGuarded("ManualBrushPanel::ManualBrushPanel/close", [&] {
      if (onCloseRequested) onCloseRequested();
    });
  });
  ctrlTimer_.setInterval(kCtrlPollMs);
  connect(&ctrlTimer_, &QTimer::timeout, this,
          [this] { runGuarded("ManualBrushPanel::ManualBrushPanel/pollCtrl", [&] { pollCtrl(); }); });
  translateComponent(this);
}

// Reads the sliders explicitly, since values that have not changed since construction have sent no
// signal. The mask's size is fixed here until the next call.
void ManualBrushPanel::initialize(int pictureWidth, int pictureHeight, QPoint controlsPos) {
  mask_.reset(pictureWidth, pictureHeight);
  readBrush();
  controlsPos_ = controlsPos;
  repositionControls();
  controls_->raise();
  update();
}

// Keeps the mask's size and brush. Clearing applying_ is what lets the left button paint again.
void ManualBrushPanel::resetMask() {
  applying_ = false;
  mask_.clear();
  update();
}

void ManualBrushPanel::repositionControls() {
  // The panel takes its new size first, because moveInside clamps against it. In a panel 800 high
  // the default corner puts the box at y = 800 - 190 - 20 = 590.
  setGeometry(workspace_.rect());
  if (controlsPos_.x() > 0 || controlsPos_.y() > 0) controls_->moveInside(controlsPos_);
  else controls_->moveInside({20, height() - BrushControlBox::kHeight - 20});
}

QPoint ManualBrushPanel::controlsPos() const { return controls_->pos(); }

ViewMapping ManualBrushPanel::mapping() const {
  const view::Transform t = workspace_.transform();
  return {t.zoom, t.pan};
}

void ManualBrushPanel::readBrush() {
  // Size stays in view pixels and the mask converts it by the zoom; softness goes from 0..100 to
  // 0..1.
  mask_.setBrush(float(controls_->size()->value()), float(controls_->softness()->value()) / 100);
  update();
}

void ManualBrushPanel::pollCtrl() {
  // Asks for the keyboard's present state rather than that of the last event, so it also works
  // when key events go to another widget.
  const bool held = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  if (held != ctrlHeld_) {
    ctrlHeld_ = held;
    updateCursor();
  }
  update();
}

void ManualBrushPanel::updateCursor() { setCursor(ctrlHeld_ || panning_ ? Qt::SizeAllCursor : Qt::CrossCursor); }

// Only the live stroke is drawn, not the strokes already committed to the mask. The outline comes
// last so that it lies on top.
void ManualBrushPanel::paintEvent(QPaintEvent*) {
  runGuarded("ManualBrushPanel::paintEvent", [&] {
    QPainter p(this);
    const ViewMapping m = mapping();
    const CoverageMap& live = mask_.live();
    if (mask_.drawing() && !live.dirty.empty() && !live.alpha.empty()) {
      // Only the painted rectangle is turned into a picture, then stretched like the workspace's picture.
      const gfx::IRect d = live.dirty;
      // Starts with undefined pixels; the loops below write every one of them.
      QImage shown(d.w, d.h, QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < d.h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shown.scanLine(y));
        const uint8_t* cov = live.alpha.data() + size_t(d.y + y) * size_t(live.width) + size_t(d.x);
        for (int x = 0; x < d.w; ++x) {
          const int a = cov[x] * kStrokeAlpha / 255;
          row[x] = qPremultiply(qRgba(qRed(kStrokeColor), qGreen(kStrokeColor), qBlue(kStrokeColor), a));
        }
      }
      // Picture to view is pan + position * zoom. With zoom 0.5 and pan 10, a rectangle at x =
      // 200, 100 wide, lands at 110 and is 50 wide.
      const QRectF target(m.pan.x + float(d.x) * m.zoom, m.pan.y + float(d.y) * m.zoom, float(d.w) * m.zoom,
                          float(d.h) * m.zoom);
      p.drawImage(target, shown);
    }
    if (mouseInside_ && !ctrlHeld_ && !panning_ && mask_.brushSize() > 0) {
      // The brush outline: a white ring with a dark one around it, visible on any picture.
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(Qt::NoBrush);
      // The brush size is a diameter in view pixels, so the ring keeps its size on screen at any
      // zoom.
      const qreal r = mask_.brushSize() / 2;
      p.setPen(QPen(Qt::white, 1.5));
      p.drawEllipse(mouse_, r, r);
      p.setPen(QPen(QColor(0, 0, 0, 0xCC), 1));
      // The white pen reaches 0.75 beyond r and the dark one starts at r + 1, so the rings do not
      // cover each other.
      p.drawEllipse(mouse_, r + 1.5, r + 1.5);
    }
  });
}

void ManualBrushPanel::mousePressEvent(QMouseEvent* e) {
  runGuarded("ManualBrushPanel::mousePressEvent", [&] {
    e->accept();
    mouse_ = e->position();
    if (e->button() == Qt::RightButton) {
      workspace_.setShowingSource(true);  // the source picture while the button is held
      return;
    }
    // Tested after the right button, so the source can still be shown while a stroke is being
    // applied.
    if (e->button() != Qt::LeftButton || applying_) return;
    // The event's own modifier is used, as ctrlHeld_ may be one poll behind.
    if (e->modifiers().testFlag(Qt::ControlModifier)) {
      panning_ = true;
      panLast_ = e->position();
      updateCursor();
      return;
    }
    // A brush of size 0 paints nothing: no stroke starts, so none can end empty and close the panel.
    if (mask_.brushSize() <= 0) return;
    // Leaves the first stamp at once, so a click without any movement paints a dot.
    mask_.beginStroke({float(e->position().x()), float(e->position().y())}, mapping());
    update();
  });
}

void ManualBrushPanel::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("ManualBrushPanel::mouseMoveEvent", [&] {
    e->accept();
    mouse_ = e->position();
    mouseInside_ = true;
    if (panning_) {
      // Each move adds only the distance since the previous one to the current pan, and the zoom
      // stays as it is.
      const QPointF delta = e->position() - panLast_;
      panLast_ = e->position();
      const view::Transform t = workspace_.transform();
      workspace_.setTransform(t.zoom, {t.pan.x + float(delta.x()), t.pan.y + float(delta.y())});
    } else {
      ctrlHeld_ = e->modifiers().testFlag(Qt::ControlModifier);
      updateCursor();
      if (mask_.drawing()) mask_.strokeTo({float(e->position().x()), float(e->position().y())}, mapping());
    }
    update();
  });
}

void ManualBrushPanel::mouseReleaseEvent(QMouseEvent* e) {
  runGuarded("ManualBrushPanel::mouseReleaseEvent", [&] {
    e->accept();
    if (e->button() == Qt::RightButton) {
      workspace_.setShowingSource(false);
      return;
    }
    if (e->button() != Qt::LeftButton) return;
    // Ends the pan whether or not Ctrl is still down, and before the stroke test, so a pan never
    // reaches onStroke.
    if (panning_) {
      panning_ = false;
      updateCursor();
      return;
    }
    // A release without a stroke is normal: the brush had size 0, or leaveEvent has already
    // committed the stroke.
    if (!mask_.drawing() || applying_) return;
    // Must come before commit, which ends drawing and would turn this last stretch into a no-op.
    mask_.strokeTo({float(e->position().x()), float(e->position().y())}, mapping());
    mask_.commit();
    // Set before the callback, so that a resetMask made from inside onStroke is not overwritten.
    applying_ = true;
    update();
    if (onStroke) onStroke();
  });
}

void ManualBrushPanel::wheelEvent(QWheelEvent* e) {
  runGuarded("ManualBrushPanel::wheelEvent", [&] {
    e->accept();
    const int delta = e->angleDelta().y();
    // A purely horizontal scroll has a vertical delta of 0 and leaves the zoom alone. Otherwise
    // the pointer's position is passed as the point to zoom at.
    if (delta != 0) workspace_.wheelZoomAt({float(e->position().x()), float(e->position().y())}, delta);
  });
}

void ManualBrushPanel::enterEvent(QEnterEvent*) {
  runGuarded("ManualBrushPanel::enterEvent", [&] {
    mouseInside_ = true;
    ctrlTimer_.start();
  });
}

void ManualBrushPanel::leaveEvent(QEvent*) {
  runGuarded("ManualBrushPanel::leaveEvent", [&] {
    mouseInside_ = false;
    // Reset by hand, because the poll stops here and would not notice Ctrl being released outside.
    ctrlHeld_ = false;
    panning_ = false;
    ctrlTimer_.stop();
    updateCursor();
    // A stroke left unfinished stays in the mask and goes with the next finished one.
    if (mask_.drawing()) mask_.commit();
    update();
  });
}

bool ManualBrushPanel::eventFilter(QObject* watched, QEvent* event) {
  // The workspace already has its new size when this event arrives. The event is passed on below,
  // so the workspace still handles it itself.
  if (watched == &workspace_ && event->type() == QEvent::Resize)
    runGuarded("ManualBrushPanel::eventFilter", [&] { repositionControls(); });
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
