// A group of labels whose captions may be too long for them: each such label scrolls its caption (see
// app/core/caption_scroll.h) on the group's 16 ms timer, painted here in place of the label's own
// painting. Labels that fit are left alone, and a group whose labels all fit runs no timer.
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/core/caption_scroll.h"

class QLabel;

namespace app {

class CaptionMarquee : public QObject {
  Q_OBJECT
public:
  CaptionMarquee(QObject* parent, float slack, float speed = marquee::kSpeed);
  ~CaptionMarquee() override;

  // Starts again with these labels (hidden ones are skipped); a set-up begins with a tear-down.
  void setUp(const std::vector<QLabel*>& labels);
  // Every label back to its own painting; the timer stops. Safe at any time.
  void tearDown();
  // While set, a tick that finds this false tears the group down (a menu that closed).
  std::function<bool()> stillShown;

  int scrollingCount() const { return int(items_.size()); }
  float offset(const QLabel* label) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Item {
    QPointer<QLabel> label;
    marquee::CaptionScroll scroll;
  };
  void tick();
  void paint(QLabel& label, const Item& item);

  float slack_, speed_;
  std::vector<Item> items_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool firstTick_ = true;
};

}  // namespace app
