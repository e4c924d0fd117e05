/*
 * Scrolls captions that are too wide for their labels by taking over the labels' painting. setUp()
 * picks the visible labels whose text is too long, installs itself as their event filter and
 * starts the timer; each tick() advances the scroll offsets, and the paint events that follow come
 * to eventFilter(), which draws the caption shifted. Items hold guarded pointers, so a label
 * deleted in between is skipped.
 */
#include "app/widgets/caption_marquee.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "app/widgets/panel_controls.h"

namespace app {

CaptionMarquee::CaptionMarquee(QObject* parent, float slack, float speed)
    : QObject(parent), slack_(slack), speed_(speed) {
  timer_.setInterval(marquee::kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { runGuarded("caption marquee", [&] { tick(); }); });
}

CaptionMarquee::~CaptionMarquee() { tearDown(); }

void CaptionMarquee::setUp(const std::vector<QLabel*>& labels) {
  tearDown();
  for (QLabel* label : labels) {
    if (!label || !label->isVisible()) continue;
    const float width = float(label->width());
    const float text = float(label->fontMetrics().horizontalAdvance(label->text()));
    if (!marquee::tooLong(text, width, slack_)) continue;
    Item item{label, {}};
    item.scroll.textWidth = text;
    item.scroll.visibleWidth = width;
    item.scroll.speed = speed_;
    label->installEventFilter(this);
    label->update();
    items_.push_back(item);
  }
  if (items_.empty()) return;
  firstTick_ = true;
  timer_.start();
}

void CaptionMarquee::tearDown() {
  timer_.stop();
  for (Item& item : items_) {
    if (!item.label) continue;
    item.label->removeEventFilter(this);
    item.label->update();
  }
  items_.clear();
}

float CaptionMarquee::offset(const QLabel* label) const {
  for (const Item& item : items_)
    if (item.label == label) return item.scroll.offset;
  return 0;
}

void CaptionMarquee::tick() {
  // tearDown() empties items_, so the tick has to end here.
  if (stillShown && !stillShown()) return tearDown();
  // The time since the last tick, none at the first.
  const int64_t dt = firstTick_ ? 0 : clock_.restart();
  if (firstTick_) clock_.start();
  firstTick_ = false;
  for (Item& item : items_) {
    if (!item.label) continue;
    const float before = item.scroll.offset;
    item.scroll.tick(dt);
    // A repaint is asked for only when the offset moved, so a caption at rest costs no painting.
    if (item.scroll.offset != before) item.label->update();
  }
}

bool CaptionMarquee::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
  for (const Item& item : items_) {
    if (item.label != watched) continue;
    runGuarded("caption marquee paint", [&] { paint(*item.label, item); });
    // Returning true stops the event; otherwise the label would draw its own caption over this
    // one.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void CaptionMarquee::paint(QLabel& label, const Item& item) {
  // The whole caption, uncut, drawn left by the offset and clipped to the label.
  QPainter p(&label);
  p.setClipRect(label.rect());
  p.setFont(label.font());
  p.setPen(label.palette().color(label.foregroundRole()));
  // At offset 30 the line starts at x = -30, and the clip hides what lies left of the label.
  const QRectF line(-item.scroll.offset, 0, item.scroll.textWidth + 4, label.height());
  p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, label.text());
}

}  // namespace app
