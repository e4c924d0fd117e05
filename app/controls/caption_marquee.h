// A group of captions that may be too long for their place: each such caption scrolls (see
// caption_scroll.h) on the group's 16 ms timer. Labels are painted here in place of their own
// painting; a widget that draws its caption itself (beside an icon, say) hands it in as a Caption and
// draws it through drawCaption(). Captions that fit are left alone, and a group whose captions all fit
// runs no timer.
#pragma once
#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/controls/caption_scroll.h"

class QColor;
class QLabel;
class QPainter;
class QWidget;

namespace app {

class CaptionMarquee : public QObject {
  Q_OBJECT
public:
  // Captions more than `slack` pixels too long are shown whole and clipped; those more than
  // `scrollSlack` (at least `slack`) too long also move, at `speed` pixels per second.
  CaptionMarquee(QObject* parent, float slack, float speed = marquee::kSpeed, float scrollSlack = 0);
  ~CaptionMarquee() override;

  // A caption its widget draws itself: the text, its font and its place inside the widget.
  struct Caption {
    QWidget* widget = nullptr;
    QString text;
    QFont font;
    QRectF area;
  };

  // Starts again with these labels (hidden ones are skipped); a set-up begins with a tear-down.
  void setUp(const std::vector<QLabel*>& labels);
  // The same for captions drawn by their widgets (hidden widgets are skipped).
  void setUp(const std::vector<Caption>& captions);
  // Every caption back to its own painting; the timer stops. Safe at any time.
  void tearDown();
  // While set, a tick that finds this false tears the group down (a menu that closed).
  std::function<bool()> stillShown;

  // For a widget drawing its own caption: when the group holds it, draws it whole in `ink`, clipped to
  // its place and scrolled, and returns true; otherwise draws nothing and returns false.
  bool drawCaption(QPainter& p, const QWidget* widget, const QColor& ink) const;

  bool holds(const QWidget* widget) const { return find(widget) != nullptr; }
  // Captions that move, and all held (moving, or only shown whole and clipped).
  int scrollingCount() const;
  int heldCount() const { return int(items_.size()); }
  bool running() const { return timer_.isActive(); }
  float offset(const QWidget* widget) const;
  // One step of every moving caption by `dtMs` milliseconds: what the timer does each tick.
  void advance(int64_t dtMs);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Item {
    QPointer<QWidget> widget;
    bool isLabel = false;
    bool moves = false;
    QString text;
    QFont font;
    QRectF area;
    marquee::CaptionScroll scroll;
  };
  bool hold(Item item, float width);
  void start();
  void tick();
  const Item* find(const QWidget* widget) const;
  static void draw(QPainter& p, const Item& item, const QString& text, const QColor& ink);

  float slack_, scrollSlack_, speed_;
  std::vector<Item> items_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool firstTick_ = true;
};

}  // namespace app
