/*
 * Shows a percentage as a pill that grows across the title bar. showValue asks progressPillFor for
 * the target width and label, then starts animations that move from the current state to that
 * target; widthAnim_ works through the pillWidth property and so ends up in setPillWidth. tag_
 * holds the last value shown and suppresses repeated work, and hideBar returns everything to the
 * state showValue expects for a fresh start.
 */
#include "app/title_progress.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <algorithm>

#include "app/core/window_rules.h"

namespace app {

TitleProgress::TitleProgress(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), widthAnim_(this, "pillWidth") {
  // Clicks go through to whatever lies under the pill.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
  setFixedHeight(25);
  move(12, 0);
  resize(0, 25);
  label_->setFixedSize(60, 25);
  label_->setAlignment(Qt::AlignCenter);
  label_->setStyleSheet("color: white; font-size: 13px; background: transparent;");
  auto* fade = new QGraphicsOpacityEffect(label_);
  // The label takes ownership of the effect, which is why the other methods fetch it back through
  // graphicsEffect().
  label_->setGraphicsEffect(fade);
  labelOpacity_.setTargetObject(fade);
  labelOpacity_.setPropertyName("opacity");
  labelX_.setTargetObject(label_);
  labelX_.setPropertyName("pos");
  widthAnim_.setDuration(200);
  labelX_.setDuration(200);
  labelOpacity_.setDuration(1300);
  label_->hide();
  hide();
  // The pill is painted, not styled: white at half opacity with fully rounded ends.
  setAttribute(Qt::WA_NoSystemBackground);
}

void TitleProgress::setPillWidth(int w) {
  resize(std::max(0, w), 25);
  update();
}

void TitleProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 128));
  p.drawRoundedRect(QRectF(rect()), 12.5, 12.5);
}

void TitleProgress::hideBar() {
  // The animations stop first, otherwise a later tick could widen the pill again after the reset.
  widthAnim_.stop();
  labelX_.stop();
  labelOpacity_.stop();
  hide();
  setPillWidth(0);
  // With -1 here, the next run is not mistaken for a repeat even if it starts with the value shown
  // last.
  tag_ = -1;
  label_->hide();
  label_->setText(QString());
  if (auto* fade = static_cast<QGraphicsOpacityEffect*>(label_->graphicsEffect())) fade->setOpacity(1);
}

void TitleProgress::showValue(int value) {
  if (value < 0 || value > 100) {
    hideBar();
    return;
  }
  // A repeated value leaves running animations alone instead of restarting them.
  if (value == tag_) return;
  tag_ = value;
  if (isHidden()) {
    setPillWidth(0);
    show();
  }
  const int parentWidth = parentWidget() ? parentWidget()->width() : 0;
  const ProgressPill rule = progressPillFor(parentWidth, value);
  const int pillW = int(rule.width);
  auto* fade = static_cast<QGraphicsOpacityEffect*>(label_->graphicsEffect());
  if (rule.labelVisible) {
    label_->setText(QString::fromStdString(rule.labelText));
    const int y = (25 - label_->height()) / 2;
    if (label_->isHidden()) {
      fade->setOpacity(0);
      // A label that was hidden starts at its final place, so it fades in there; one already
      // visible slides from where it is.
      label_->move(pillW - label_->width(), y);
      label_->show();
      labelOpacity_.stop();
      labelOpacity_.setStartValue(0.0);
      labelOpacity_.setEndValue(1.0);
      labelOpacity_.start();
    }
    labelX_.stop();
    labelX_.setStartValue(label_->pos());
    labelX_.setEndValue(QPoint(pillW - label_->width(), y));
    labelX_.start();
  } else {
    labelX_.stop();
    labelOpacity_.stop();
    label_->hide();
    fade->setOpacity(1);
  }
  widthAnim_.stop();
  // Starting from the present width lets a new value take over halfway through an earlier growth
  // without a jump.
  widthAnim_.setStartValue(width());
  widthAnim_.setEndValue(pillW);
  widthAnim_.start();
}

}  // namespace app
