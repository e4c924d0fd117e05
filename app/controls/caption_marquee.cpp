/*
 * Scrolls a group of captions from one shared timer. setUp() measures the visible captions and
 * hold() keeps those that overflow; the timer then calls tick(), which passes the elapsed time to
 * advance(), and a changed offset asks the widget to repaint. A held label is painted through
 * eventFilter(), a caption of the other kind when its widget calls drawCaption(), and both end in
 * draw(). Widths are measured only at set-up, so a changed text, font or size needs a new setUp().
 */
#include "app/controls/caption_marquee.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "app/controls/panel_controls.h"

namespace app {

CaptionMarquee::CaptionMarquee(QObject* parent, float slack, float speed, float scrollSlack)
    : QObject(parent), slack_(slack), scrollSlack_(std::max(slack, scrollSlack)), speed_(speed) {
  timer_.setInterval(marquee::kTickMs);
  connect(&timer_, &QTimer::timeout, this,
          [this] { runGuarded("CaptionMarquee::CaptionMarquee/tick", [&] { tick(); }); });
}

CaptionMarquee::~CaptionMarquee() { tearDown(); }

bool CaptionMarquee::hold(Item item, float width) {
  const float text = item.scroll.textWidth;
  // With slack 2 and scrollSlack 14 in a place 100 pixels wide, a text of 102 is refused, one of
  // 110 is held but stays still, and one of 115 moves.
  if (!marquee::tooLong(text, width, slack_)) return false;
  item.moves = marquee::tooLong(text, width, scrollSlack_);
  item.scroll.visibleWidth = width;
  item.scroll.speed = speed_;
  item.widget->update();
  items_.push_back(std::move(item));
  return true;
}

void CaptionMarquee::setUp(const std::vector<QLabel*>& labels) {
  tearDown();
  for (QLabel* label : labels) {
    if (!label || !label->isVisible()) continue;
    Item item;
    item.widget = label;
    item.isLabel = true;
    item.area = QRectF(label->rect());
    item.scroll.textWidth = float(label->fontMetrics().horizontalAdvance(label->text()));
    if (hold(std::move(item), float(label->width()))) label->installEventFilter(this);
  }
  start();
}

void CaptionMarquee::setUp(const std::vector<Caption>& captions) {
  tearDown();
  for (const Caption& c : captions) {
    if (!c.widget || !c.widget->isVisible() || c.area.width() <= 0) continue;
    Item item;
    item.widget = c.widget;
    item.text = c.text;
    item.font = c.font;
    item.area = c.area;
    item.scroll.textWidth = float(QFontMetricsF(c.font).horizontalAdvance(c.text));
    hold(std::move(item), float(c.area.width()));
  }
  start();
}

void CaptionMarquee::start() {
  if (scrollingCount() == 0) return;
  firstTick_ = true;
  timer_.start();
}

void CaptionMarquee::tearDown() {
  timer_.stop();
  for (Item& item : items_) {
    // The guarded pointer turns null when its widget is destroyed; there is then no filter to
    // remove and nothing to repaint.
    if (!item.widget) continue;
    if (item.isLabel) item.widget->removeEventFilter(this);
    item.widget->update();
  }
  items_.clear();
}

int CaptionMarquee::scrollingCount() const {
  return int(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.moves; }));
}

const CaptionMarquee::Item* CaptionMarquee::find(const QWidget* widget) const {
  for (const Item& item : items_)
    if (item.widget == widget) return &item;
  return nullptr;
}

float CaptionMarquee::offset(const QWidget* widget) const {
  const Item* item = find(widget);
  return item ? item->scroll.offset : 0;
}

void CaptionMarquee::tick() {
  if (stillShown && !stillShown()) return tearDown();
  // The time since the last tick, none at the first.
  const int64_t dt = firstTick_ ? 0 : clock_.restart();
  // From the second tick on, restart() both reads and resets the clock, so the time between
  // start() and the first tick is not counted.
  if (firstTick_) clock_.start();
  firstTick_ = false;
  advance(dt);
}

void CaptionMarquee::advance(int64_t dtMs) {
  for (Item& item : items_) {
    if (!item.widget || !item.moves) continue;
    const float before = item.scroll.offset;
    item.scroll.tick(dtMs);
    // During a wait the offset stays the same, so a resting caption costs no repaints.
    if (item.scroll.offset != before) item.widget->update(item.area.toAlignedRect());
  }
}

bool CaptionMarquee::drawCaption(QPainter& p, const QWidget* widget, const QColor& ink) const {
  const Item* item = find(widget);
  // Labels are refused here because eventFilter() paints them.
  if (!item || item->isLabel) return false;
  draw(p, *item, item->text, ink);
  return true;
}

bool CaptionMarquee::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint) return QObject::eventFilter(watched, event);
  const Item* item = find(qobject_cast<QWidget*>(watched));
  if (!item || !item->isLabel) return QObject::eventFilter(watched, event);
  runGuarded("CaptionMarquee::eventFilter", [&] {
    auto& label = static_cast<QLabel&>(*item->widget);
    QPainter p(&label);
    p.setFont(label.font());
    draw(p, *item, label.text(), label.palette().color(label.foregroundRole()));
  });
  // True keeps the paint event from the label, which would otherwise draw its own cut text as
  // well. This holds even when the drawing above threw and runGuarded() caught it.
  return true;
}

// A label's font must already be set on the painter, as eventFilter() does; for other captions the
// font comes from the item.
void CaptionMarquee::draw(QPainter& p, const Item& item, const QString& text, const QColor& ink) {
  // The whole caption, uncut, drawn left by the offset and clipped to its place.
  p.save();
  p.setClipRect(item.area);
  if (!item.isLabel) p.setFont(item.font);
  p.setPen(ink);
  const QRectF line(item.area.x() - item.scroll.offset, item.area.y(), item.scroll.textWidth + 4, item.area.height());
  p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, text);
  p.restore();
}

}  // namespace app
