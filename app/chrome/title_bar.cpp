#include "app/chrome/title_bar.h"

#include "app/controls/panel_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

#include "app/chrome/title_progress.h"
#include "app/update/update_notice.h"

namespace app {

namespace {

// The SVG drawn in one colour (the icons are white strokes; the tint replaces their colour).
QPixmap tintedIcon(const QString& path, const QColor& color, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QSvgRenderer svg(path);
  QPainter p(&pm);
  svg.render(&p);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(pm.rect(), color);
  return pm;
}

}  // namespace

QToolButton* makeIconButton(QWidget* parent, const QString& iconPath, const QString& hint, int size,
                            const QColor& hover) {
  auto* b = new QToolButton(parent);
  const int px = size * 5 / 8;
  // Without a path the caller sets a picture of its own.
  if (!iconPath.isEmpty()) {
    QIcon icon;
    icon.addPixmap(tintedIcon(iconPath, QColor(0xD5, 0xD5, 0xD5), px), QIcon::Normal);
    icon.addPixmap(tintedIcon(iconPath, hover, px), QIcon::Active);
    b->setIcon(icon);
  }
  b->setIconSize(QSize(px, px));
  b->setFixedSize(size, size);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(
      "QToolButton { border: none; border-radius: 6px; background: transparent; }"
      "QToolButton:hover { background: rgba(255,255,255,0.08); }"
      "QToolButton:pressed { background: rgba(255,255,255,0.16); }");
  return b;
}

TitleBar::TitleBar(QWidget* window) : QWidget(window), window_(window) {
  setFixedHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 6, 0);
  row->setSpacing(4);
  caption_ = new QLabel("  Pictaverne 4.30", this);
  caption_->setObjectName("titleCaption");
  caption_->setStyleSheet("color: #D5D5D5; font-size: 14px; font-weight: 600;");
  row->addWidget(caption_);
  row->addSpacing(24);
  note_ = new FadingNote(this);
  note_->setObjectName("statusNote");
  row->addWidget(note_, 1);
  commands_ = new QWidget(this);
  auto* cmdRow = new QHBoxLayout(commands_);
  cmdRow->setContentsMargins(0, 0, 16, 0);
  cmdRow->setSpacing(2);
  row->addWidget(commands_);
  min_ = makeIconButton(this, ":/icons/minimize.svg", tr("Minimize"));
  max_ = makeIconButton(this, ":/icons/maximize.svg", tr("Maximize"));
  close_ = makeIconButton(this, ":/icons/close.svg", tr("Close"));
  min_->setObjectName("MinimizeButton");
  max_->setObjectName("MaximizeButton");
  close_->setObjectName("CloseButton");
  // Under the mouse the window buttons fill grey, the close button red; the icon turns white (its
  // Active image) and back to the caption colour when the mouse leaves.
  for (QToolButton* b : {min_, max_}) b->setStyleSheet(b->styleSheet() + "QToolButton:hover { background: #7E7D83; }");
  close_->setStyleSheet(close_->styleSheet() + "QToolButton:hover { background: #FF0303; }");
  close_->installEventFilter(this);
  for (QToolButton* b : {min_, max_, close_}) row->addWidget(b);
  connect(min_, &QToolButton::clicked, this, &TitleBar::minimizeClicked);
  connect(max_, &QToolButton::clicked, this, &TitleBar::maximizeClicked);
  connect(close_, &QToolButton::clicked, this, &TitleBar::closeClicked);
  // The pill lies over the caption area, growing from the left.
  pill_ = new TitleProgress(this);
  pill_->move(12, (40 - 25) / 2);
  pill_->keepLabelBetween(caption_, commands_);
  // The pill grows under the command buttons, never over them; the buttons before the caption lie
  // under it, so that its first percents show.
  pill_->stackUnder(caption_);
}

QToolButton* TitleBar::addCommand(const QString& iconPath, const QString& hint) {
  QToolButton* b = makeIconButton(commands_, iconPath, hint);
  commands_->layout()->addWidget(b);
  return b;
}

QToolButton* TitleBar::addLeading(const QString& iconPath, const QString& hint) {
  QToolButton* b = makeIconButton(this, iconPath, hint);
  static_cast<QHBoxLayout*>(layout())->insertWidget(0, b);
  b->stackUnder(pill_);
  return b;
}

QToolButton* TitleBar::addLeading(const QPixmap& picture, const QString& hint) {
  QToolButton* b = makeIconButton(this, QString(), hint);
  b->setIcon(QIcon(picture));
  b->setIconSize(picture.deviceIndependentSize().toSize());
  static_cast<QHBoxLayout*>(layout())->insertWidget(0, b);
  b->stackUnder(pill_);
  return b;
}

void TitleBar::resizeEvent(QResizeEvent*) { pill_->move(12, (height() - pill_->height()) / 2); }

void TitleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x11, 0x18, 0x27));
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == close_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::RightButton && close_->rect().contains(e->position().toPoint())) {
      emit closeRightClicked();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TitleBar::showMaximized(bool maximized) { max_->setToolTip(translated(maximized ? "Restore" : "Maximize")); }

}  // namespace app
