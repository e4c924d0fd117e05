#include "panel_host.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "app/controls/panel_controls.h"
#include "app/controls/qt_images.h"
#include "app/language/translate_component.h"
#include "app/panels/common/panel_backdrop.h"

namespace app {

PanelHost::PanelHost(QWidget* window) : QWidget(window), window_(window) {
  setObjectName("panelHost");
  setAttribute(Qt::WA_NoMousePropagation);  // nothing under the overlay can be clicked, the window neither
  setFocusPolicy(Qt::ClickFocus);           // so a click beside the panel does not focus the window behind
  hide();
  window_->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { runGuarded("PanelHost::PanelHost/keepFocus", [&] { keepFocus(now); }); });
}

QImage PanelHost::windowSnapshot() const {
  const qreal scale = window_->devicePixelRatioF();
  QImage image(int(std::lround(window_->width() * scale)), int(std::lround(window_->height() * scale)),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The window's own background, then each visible child but this host, in their order.
  window_->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  for (QObject* child : window_->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget == this || !widget->isVisible() || widget->isWindow()) continue;
    widget->render(&painter, widget->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  return image;
}

bool PanelHost::present(QWidget* panel) {
  if (!panel) return false;
  if (isOpen()) {
    delete panel;
    return false;
  }
  const QImage snapshot = windowSnapshot();
  const float scale = float(window_->devicePixelRatioF());
  QImage shown = snapshot;
  if (const gfx::ImageRef picture = fromQImage(snapshot)) {
    if (const gfx::ImageRef frosted = makePanelBackdrop(picture, scale); frosted && frosted != picture) {
      shown = toOwnedQImage(frosted);
      if (shown.isNull()) shown = snapshot;  // the unblurred window serves when the frosted one cannot be had
    }
  }
  shown.setDevicePixelRatio(scale);
  backdrop_ = new QLabel(this);
  backdrop_->setObjectName("panelBackdrop");
  backdrop_->setPixmap(QPixmap::fromImage(shown));
  backdrop_->setScaledContents(true);
  panel_ = panel;
  panel->setParent(this);
  translateComponent(panel);
  place();
  backdrop_->show();
  panel->show();
  show();
  raise();
  focusPanel();
  return true;
}

void PanelHost::place() {
  setGeometry(window_->rect());
  if (backdrop_) backdrop_->setGeometry(rect());
  if (panel_) panel_->move((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
}

void PanelHost::closeOverlay() {
  hide();
  for (QObject* child : children())
    if (child->isWidgetType()) {
      forgetComponent(static_cast<QWidget*>(child));
      delete child;
    }
  if (onClosed) onClosed();
}

void PanelHost::closeQueued() {
  QMetaObject::invokeMethod(
      this, [this] { runGuarded("PanelHost::closeQueued/closeOverlay", [&] { closeOverlay(); }); },
      Qt::QueuedConnection);
}

void PanelHost::focusPanel() {
  if (!panel_) return;
  // A panel that hid itself while its work finishes (the frame panel) leaves the keys with the host.
  QWidget* target = this;
  if (panel_->isVisible()) {
    QWidget* last = panel_->focusWidget();
    target = last && (last == panel_ || panel_->isAncestorOf(last)) && last->isVisible() ? last : panel_.data();
  }
  if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
}

void PanelHost::passKey(QKeyEvent* e) {
  e->accept();
  if (!panel_ || !panel_->isVisible()) return;
  focusPanel();
  QWidget* target = panel_->focusWidget() ? panel_->focusWidget() : panel_.data();
  QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
  QCoreApplication::sendEvent(target, &copy);
}

void PanelHost::keyPressEvent(QKeyEvent* e) { e->accept(); }

void PanelHost::focusInEvent(QFocusEvent*) {
  runGuarded("PanelHost::focusInEvent", [&] { focusPanel(); });
}

bool PanelHost::isBehind(QWidget* w) const {
  // The window's children are stacked in their order: the one that holds `w` lies under this host when it
  // comes first. Windows of their own (the script editor) are not behind anything.
  if (w == window_) return true;
  while (w && w->parentWidget() != window_) {
    if (w->isWindow()) return false;
    w = w->parentWidget();
  }
  if (!w || w == this || w->isWindow()) return false;
  const QObjectList& stack = window_->children();
  return stack.indexOf(w) < stack.indexOf(const_cast<PanelHost*>(this));
}

void PanelHost::keepFocus(QWidget* now) {
  if (!isOpen() || !panel_ || !now || now == this) return;
  // Within the host only a control of the visible panel may have the keys; behind it, nothing may.
  if (isAncestorOf(now) ? !panel_->isVisible() : isBehind(now)) focusPanel();
}

bool PanelHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isOpen())
    runGuarded("PanelHost::eventFilter", [&] { place(); });
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
