#include "app/chrome/title_progress.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <algorithm>

#include "app/chrome/window_rules.h"

namespace app {

namespace {

// Room kept between the percentage and the caption's text or the commands.
constexpr int kLabelGap = 6;

}  // namespace

TitleProgress::TitleProgress(QWidget* parent)
    : QWidget(parent), label_(new QLabel(parent)), widthAnim_(this, "pillWidth") {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
  setFixedHeight(25);
  move(12, 0);
  resize(0, 25);
  label_->setFixedSize(60, 25);
  label_->setAlignment(Qt::AlignCenter);
  label_->setStyleSheet("color: white; font-size: 13px; background: transparent;");
  auto* fade = new QGraphicsOpacityEffect(label_);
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

void TitleProgress::keepLabelBetween(const QLabel* caption, const QWidget* commands) {
  caption_ = caption;
  commands_ = commands;
}

// Inside the pill at its end as long as that leaves the caption's text clear; while the pill is
// shorter, on the bar just past the pill and the text; left of the commands once the pill grows under
// them.
int TitleProgress::labelX(int pillW) const {
  const int pillEnd = x() + pillW;
  int at = pillEnd - label_->width();
  if (caption_) {
    const int textRight = caption_->x() + caption_->contentsRect().left() +
                          caption_->fontMetrics().horizontalAdvance(caption_->text());
    if (at < textRight + kLabelGap) at = std::max(pillEnd, textRight) + kLabelGap;
  }
  if (commands_) at = std::min(at, commands_->x() - kLabelGap - label_->width());
  return at;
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
  widthAnim_.stop();
  labelX_.stop();
  labelOpacity_.stop();
  hide();
  setPillWidth(0);
  tag_ = -1;
  label_->hide();
  label_->setText(QString());
  if (auto* fade = static_cast<QGraphicsOpacityEffect*>(label_->graphicsEffect())) fade->setOpacity(1);
}

void TitleProgress::showValue(double value) {
  if (value < 0 || value > 100) {
    hideBar();
    return;
  }
  if (value == tag_) return;
  tag_ = value;
  if (isHidden()) {
    setPillWidth(0);
    show();
  }
  const int parentWidth = parentWidget() ? parentWidget()->width() : 0;
  const ProgressPill rule = progressPillFor(parentWidth, value);
  // Never narrower than it is tall, so that even 0 % shows as a round dot once a run starts.
  const int pillW = std::max(int(rule.width), height());
  auto* fade = static_cast<QGraphicsOpacityEffect*>(label_->graphicsEffect());
  if (rule.labelVisible) {
    label_->setText(QString::fromStdString(rule.labelText));
    const int y = this->y() + (height() - label_->height()) / 2;
    const int x = labelX(pillW);
    if (label_->isHidden()) {
      fade->setOpacity(0);
      label_->move(x, y);
      label_->show();
      label_->raise();
      labelOpacity_.stop();
      labelOpacity_.setStartValue(0.0);
      labelOpacity_.setEndValue(1.0);
      labelOpacity_.start();
    }
    labelX_.stop();
    labelX_.setStartValue(label_->pos());
    labelX_.setEndValue(QPoint(x, y));
    labelX_.start();
  } else {
    labelX_.stop();
    labelOpacity_.stop();
    label_->hide();
    fade->setOpacity(1);
  }
  widthAnim_.stop();
  widthAnim_.setStartValue(width());
  widthAnim_.setEndValue(pillW);
  widthAnim_.start();
}

}  // namespace app
