/*
 * Runs crop mode as a child widget laid over the workspace, so the frame and the mouse positions
 * share the workspace's coordinates. Entering the mode first settles the view, then places the
 * frame just inside the picture's edges. A press picks a grip, moves reshape the frame through
 * setFrame, which carries the toolbar along, and a release ends the drag. Committing converts the
 * frame to picture pixels, replaces both pictures and saves history; committing and cancelling
 * both end through leave, which informs onActiveChanged.
 */
#include "app/view/crop_tool.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "app/view/workspace_view.h"

namespace app {

namespace {

constexpr float kCornerReach = 10;  // squared distance 100
// Half the side of the square hit area around an edge's midpoint, so the grip catches the mouse
// over 12 pixels although it is drawn 6 wide.
constexpr float kEdgeGrip = 6;

float dist2(QPointF a, float x, float y) { return float((a.x() - x) * (a.x() - x) + (a.y() - y) * (a.y() - y)); }

}  // namespace

CropTool::CropTool(DocumentHost& host, WorkspaceView& workspace)
    : QWidget(&workspace), host_(host), workspace_(workspace) {
  // Without tracking, Qt sends move events only while a button is held, and the hover cursors in
  // mouseMoveEvent would not change.
  setMouseTracking(true);
  toolbar_ = new QWidget(this);
  toolbar_->setFixedSize(100, 36);
  toolbar_->setStyleSheet("background: rgba(49, 65, 88, 240); border-radius: 10px;");
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(14, 4, 14, 4);
  auto* cancel = new TintedIconButton(toolbar_, "cancelCropIcon", "close", 22, palette::kCaption, 0xFFFF6B6B);
  auto* check = new TintedIconButton(toolbar_, "applyCropIcon", "apply", 22, palette::kCaption, 0xFF4ADE80);
  cancel->setToolTip(translated("Cancel"));
  check->setToolTip(translated("Crop"));
  cancel->onClick = [this] { runGuarded("CropTool::CropTool/cancelCrop", [&] { cancelCrop(); }); };
  check->onClick = [this] { runGuarded("CropTool::CropTool/applyCrop", [&] { applyCrop(); }); };
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(check);
  hide();
}

void CropTool::toggleCropMode() {
  engine::Session& session = host_.session();
  if (documentBusy(host_) || !session.document.result) return;
  if (isActive()) return cancelCrop();
  workspace_.setSplitView(false);
  // The whole picture in view, so the frame can reach every edge.
  const gfx::Rect shown = view::destRect({session.document.result->width(), session.document.result->height()},
                                         workspace_.transform());
  if (shown.l < 0 || shown.t < 0 || shown.r > float(workspace_.width()) || shown.b > float(workspace_.height()))
    workspace_.calculateBestFitAndCenter();
  else workspace_.centerImageInPaintBox();
  // Computed again because either branch above may have changed the workspace transform; the first
  // rectangle would then be out of date.
  const gfx::Rect r = view::destRect({session.document.result->width(), session.document.result->height()},
                                     workspace_.transform());
  setGeometry(workspace_.rect());
  // Inset by one pixel on each side: a picture shown from 50 to 450 gives a left edge of 51 and a
  // width of 398, so the frame ends at 449.
  setFrame(gfx::Rect::xywh(std::nearbyint(r.l + 1), std::nearbyint(r.t + 1), std::nearbyint(r.width() - 2),
                           std::nearbyint(r.height() - 2)));
  active_ = true;
  show();
  raise();
  if (onActiveChanged) onActiveChanged(true);
}

bool CropTool::applyCrop() {
  engine::Session& session = host_.session();
  // A run may have started since crop mode began: it would install a result of the uncut picture.
  if (!session.document.result || documentBusy(host_)) return false;
  // Without a source the result stands in for it, and after the crop the document then holds both.
  const gfx::ImageRef& src = session.document.source ? session.document.source : session.document.result;
  const auto cut = modes::cropRectangle(frame_, workspace_.panOffset(), workspace_.zoomFactor(), src->width(),
                                        src->height(), session.document.result->width(),
                                        session.document.result->height());
  if (!cut) return false;
  // Both cuts are made before either is stored, so a failed one leaves the document with its old
  // matching pair.
  gfx::ImageRef newSource = src->subset(*cut), newResult = session.document.result->subset(*cut);
  if (!newSource || !newResult) return false;
  session.document.source = std::move(newSource);
  session.document.result = std::move(newResult);
  leave();
  workspace_.centerImageInPaintBox();
  workspace_.redraw();
  session.document.history.save(session.document.result, session.document.source);
  return true;
}

void CropTool::cancelCrop() {
  if (!isActive()) return;
  leave();
  workspace_.redraw();
}

void CropTool::leave() {
  active_ = false;
  hide();
  drag_ = Drag::None;
  if (onActiveChanged) onActiveChanged(false);
}

void CropTool::setFrame(gfx::Rect r) {
  frame_ = r;
  placeToolbar();
  update();
}

void CropTool::placeToolbar() {
  // A frame from 100 to 300 with the toolbar 100 wide gives 100 + (200 - 100) / 2 = 150.
  const float x = frame_.l + (frame_.width() - float(toolbar_->width())) / 2;
  const float y = modes::cropToolbarTop(frame_.t, float(toolbar_->height()));
  toolbar_->move(int(std::lround(x)), int(std::lround(y)));
  toolbar_->raise();
}

void CropTool::resizeEvent(QResizeEvent*) { placeToolbar(); }

// Tests corners first, then edge midpoints, then the inside, so where the areas overlap in a small
// frame a corner wins over an edge and an edge over moving. With a corner at (100, 100), a press
// at (106, 108) has the squared distance 36 + 64 = 100 and still counts. An edge can be gripped
// only near its middle; elsewhere on it, away from the corners, a press moves the frame.
CropTool::Drag CropTool::hitTest(QPointF p) const {
  const gfx::Rect& f = frame_;
  const float reach2 = kCornerReach * kCornerReach;
  if (dist2(p, f.l, f.t) <= reach2) return Drag::TopLeft;
  if (dist2(p, f.r, f.b) <= reach2) return Drag::BottomRight;
  if (dist2(p, f.r, f.t) <= reach2) return Drag::TopRight;
  if (dist2(p, f.l, f.b) <= reach2) return Drag::BottomLeft;
  const float mx = (f.l + f.r) / 2, my = (f.t + f.b) / 2;
  if (std::abs(p.x() - mx) <= kEdgeGrip && std::abs(p.y() - f.t) <= kEdgeGrip) return Drag::Top;
  if (std::abs(p.x() - mx) <= kEdgeGrip && std::abs(p.y() - f.b) <= kEdgeGrip) return Drag::Bottom;
  if (std::abs(p.y() - my) <= kEdgeGrip && std::abs(p.x() - f.l) <= kEdgeGrip) return Drag::Left;
  if (std::abs(p.y() - my) <= kEdgeGrip && std::abs(p.x() - f.r) <= kEdgeGrip) return Drag::Right;
  if (p.x() >= f.l && p.x() <= f.r && p.y() >= f.t && p.y() <= f.b) return Drag::Move;
  return Drag::None;
}

void CropTool::mousePressEvent(QMouseEvent* e) {
  runGuarded("CropTool::mousePressEvent", [&] {
    if (e->button() != Qt::LeftButton) return;
    drag_ = hitTest(e->position());
    last_ = e->position();
  });
}

void CropTool::mouseMoveEvent(QMouseEvent* e) {
  runGuarded("CropTool::mouseMoveEvent", [&] {
    const QPointF p = e->position();
    // With no drag on, only the cursor changes. It comes from the same hitTest as a press, so it
    // shows what a press here would do.
    if (drag_ == Drag::None) {
      switch (hitTest(p)) {
        case Drag::TopLeft:
        case Drag::BottomRight: setCursor(Qt::SizeFDiagCursor); break;
        case Drag::TopRight:
        case Drag::BottomLeft: setCursor(Qt::SizeBDiagCursor); break;
        case Drag::Top:
        case Drag::Bottom: setCursor(Qt::SizeVerCursor); break;
        case Drag::Left:
        case Drag::Right: setCursor(Qt::SizeHorCursor); break;
        case Drag::Move: setCursor(Qt::SizeAllCursor); break;
        case Drag::None: unsetCursor(); break;
      }
      return;
    }
    gfx::Rect f = frame_;
    const gfx::Point m{float(p.x()), float(p.y())};
    const float dx = float(p.x() - last_.x()), dy = float(p.y() - last_.y());
    // Advanced on each step, since the frame has already moved by the earlier differences;
    // measuring from the press point would add them again.
    last_ = p;
    switch (drag_) {
      case Drag::Move: f = {f.l + dx, f.t + dy, f.r + dx, f.b + dy}; break;
      // The corner grips never turn the frame inside out.
      case Drag::TopLeft:
        // Corners follow the pointer itself, not the difference, and stop one pixel short of the
        // opposite side: with the right side at 300, a pointer at x 350 gives 299.
        f.l = std::min(m.x, f.r - 1);
        f.t = std::min(m.y, f.b - 1);
        break;
      case Drag::TopRight:
        f.r = std::max(m.x, f.l + 1);
        f.t = std::min(m.y, f.b - 1);
        break;
      case Drag::BottomLeft:
        f.l = std::min(m.x, f.r - 1);
        f.b = std::max(m.y, f.t + 1);
        break;
      case Drag::BottomRight:
        f.r = std::max(m.x, f.l + 1);
        f.b = std::max(m.y, f.t + 1);
        break;
      case Drag::Top: f = modes::dragEdgeGrip(f, modes::Grip::Top, m); break;
      case Drag::Bottom: f = modes::dragEdgeGrip(f, modes::Grip::Bottom, m); break;
      case Drag::Left: f = modes::dragEdgeGrip(f, modes::Grip::Left, m); break;
      case Drag::Right: f = modes::dragEdgeGrip(f, modes::Grip::Right, m); break;
      case Drag::None: break;
    }
    setFrame(f);
  });
}

void CropTool::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::None; }

void CropTool::paintEvent(QPaintEvent*) {
  runGuarded("CropTool::paintEvent", [&] {
    QPainter p(this);
    const QRectF f(frame_.l, frame_.t, frame_.width(), frame_.height());
    p.fillRect(f, QColor(0xE0, 0xE0, 0xE0, 0x77));
    p.setPen(QPen(QColor(0, 0, 0, 0x88), 1));
    p.drawRect(f);
    p.setPen(QPen(Qt::white, 1));
    // A white line one pixel inside the dark one keeps the frame visible over both light and dark
    // pictures.
    p.drawRect(f.adjusted(1, 1, -1, -1));
    // Corner grips 5 wide, edge grips 6 wide, in the middle of each edge.
    p.setPen(QPen(QColor(0, 0, 0, 0x88), 1));
    p.setBrush(Qt::white);
    for (QPointF c : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()})
      p.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
    const QPointF mids[] = {{f.center().x(), f.top()},
                            {f.center().x(), f.bottom()},
                            {f.left(), f.center().y()},
                            {f.right(), f.center().y()}};
    for (QPointF c : mids) p.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
  });
}

}  // namespace app
