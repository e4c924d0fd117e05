/*
 * Paints a fixed-size dashed panel in the middle of its parent and turns a drop, or a click on its
 * link, into commands on the document. Both routes end in syncWithDocument, which shows or hides
 * the panel by whether the session has a result. The panel follows the parent's size by filtering
 * the parent's events. The texts are child widgets while the box and the icon are painted, so the
 * layout margins and paintEvent rely on the same sizes.
 */
#include "app/view/drop_zone.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <functional>

#include "app/controls/panel_controls.h"
#include "app/document/document_commands.h"
#include "engine/session.h"

namespace app {

namespace {

constexpr int kIconSize = 56;
constexpr qreal kCornerRadius = 16;

// The "Browse files" link: accent text, underlined under the mouse.
class BrowseLink : public QLabel {
public:
  explicit BrowseLink(QWidget* parent) : QLabel(parent) {
    setObjectName("browseLink");
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(style(false));
  }
  std::function<void()> onClick;

protected:
  void enterEvent(QEnterEvent*) override {
    runGuarded("BrowseLink::enterEvent", [&] { setStyleSheet(style(true)); });
  }
  void leaveEvent(QEvent*) override {
    runGuarded("BrowseLink::leaveEvent", [&] { setStyleSheet(style(false)); });
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("BrowseLink::mouseReleaseEvent", [&] {
      // The link still gets the release after the pointer has left it, so the position test lets
      // the user back out by dragging away.
      if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    });
  }

private:
  static QString style(bool hover) {
    return QStringLiteral("color: %1; font-size: 13px; font-weight: 600; background: transparent;%2")
        .arg(QColor::fromRgba(hover ? 0xFF8FD0E3 : palette::kAccent).name(),
             hover ? QStringLiteral(" text-decoration: underline;") : QString());
  }
};

}  // namespace

DropZone::DropZone(DocumentCommands& commands, engine::Session& session, QWidget* parent)
    : QWidget(parent), commands_(commands), session_(session) {
  setObjectName("DropZoneRect");
  setFixedSize(kWidth, kHeight);
  setAcceptDrops(true);
  setCursor(Qt::DragCopyCursor);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* column = new QVBoxLayout(this);
  // Leaves the painted icon its room: the texts start 36 + 56 + 20 = 112 pixels from the top,
  // while the disc in paintEvent reaches down to 64 + 38 = 102.
  column->setContentsMargins(24, 36 + kIconSize + 20, 24, 36);
  column->setSpacing(8);

  title_ = new QLabel(this);
  title_->setObjectName("DropZoneTitle");
  title_->setAlignment(Qt::AlignHCenter);
  title_->setStyleSheet("color: #E5E7EB; font-size: 17px; font-weight: 600; background: transparent;");
  column->addWidget(title_);

  auto* row = new QHBoxLayout();
  row->setSpacing(5);
  row->addStretch(1);
  prompt_ = new QLabel(this);
  prompt_->setObjectName("DropZonePrompt");
  prompt_->setStyleSheet("color: #9CA3AF; font-size: 13px; background: transparent;");
  row->addWidget(prompt_);
  auto* link = new BrowseLink(this);
  link->onClick = [this] { browseForFile(); };
  browseLink_ = link;
  row->addWidget(browseLink_);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);

  retranslate();
  if (parent) parent->installEventFilter(this);
  // Needed beside the call in syncWithDocument, which centres only when isVisible() is true; that
  // is false as long as the parent is not shown.
  centreInParent();
  syncWithDocument();
}

QWidget* DropZone::browseLink() const { return browseLink_; }

void DropZone::retranslate() {
  title_->setText(translated("No image loaded"));
  prompt_->setText(translated("Drop image here or"));
  browseLink_->setText(translated("Browse files"));
}

void DropZone::syncWithDocument() {
  setVisible(!session_.document.result);
  if (isVisible()) {
    centreInParent();
    raise();
  }
}

void DropZone::browseForFile() {
  commands_.openImage();
  syncWithDocument();
}

void DropZone::centreInParent() {
  // In a 1000 by 700 parent this gives (325, 225). A parent narrower than the zone gives a
  // negative x, so the zone overhangs on both sides.
  if (const QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

void DropZone::setOutline(QRgb color) {
  outline_ = QColor::fromRgba(color);
  update();
}

bool DropZone::eventFilter(QObject* watched, QEvent* event) {
  runGuarded("DropZone::eventFilter", [&] {
    if (watched == parentWidget() && event->type() == QEvent::Resize) centreInParent();
  });
  // The base returns false, so the parent still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

void DropZone::enterEvent(QEnterEvent*) {
  runGuarded("DropZone::enterEvent", [&] { setOutline(kOutlineHover); });
}

void DropZone::leaveEvent(QEvent*) {
  runGuarded("DropZone::leaveEvent", [&] { setOutline(kOutline); });
}

void DropZone::dragEnterEvent(QDragEnterEvent* e) {
  runGuarded("DropZone::dragEnterEvent", [&] {
    // Qt sends neither moves nor the drop to this widget unless the enter event is accepted.
    if (e->mimeData()->hasUrls() && DocumentCommands::canAcceptDrop(e->mimeData()->urls())) e->acceptProposedAction();
    else e->ignore();
  });
}

void DropZone::dragMoveEvent(QDragMoveEvent* e) {
  runGuarded("DropZone::dragMoveEvent", [&] {
    if (e->mimeData()->hasUrls() && DocumentCommands::canAcceptDrop(e->mimeData()->urls())) e->acceptProposedAction();
    else e->ignore();
  });
}

void DropZone::dropEvent(QDropEvent* e) {
  runGuarded("DropZone::dropEvent", [&] {
    if (!e->mimeData()->hasUrls()) return;
    e->acceptProposedAction();
    commands_.handleDrop(e->mimeData()->urls());
    syncWithDocument();
  });
}

void DropZone::paintEvent(QPaintEvent*) {
  runGuarded("DropZone::paintEvent", [&] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and straddles the path, so a box inset by 1 keeps the whole stroke within
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(path, QColor(17, 24, 39, 110));
    QPen pen(outline_, 2, Qt::CustomDashLine, Qt::RoundCap);
    // Dash lengths count in pen widths: 4 means 8 pixels, and the round caps lengthen each dash by
    // 1 at both ends, leaving about 10 drawn and 6 empty.
    pen.setDashPattern({4, 4});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);

    // The icon on a soft disc, in the outline's colour.
    const QPointF centre(width() / 2.0, 36 + kIconSize / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 10));
    p.drawEllipse(centre, kIconSize / 2.0 + 10, kIconSize / 2.0 + 10);
    const int iconPx = kIconSize - 12;
    p.drawPixmap(QPointF(centre.x() - iconPx / 2.0, centre.y() - iconPx / 2.0),
                 tintedIcon("drop_image", iconPx, outline_, devicePixelRatioF()));
  });
}

}  // namespace app
