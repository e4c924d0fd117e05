// The progress of a final run: a growing white pill in the title bar with its percentage on it.
#pragma once
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace app {

class TitleProgress : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int pillWidth READ pillWidth WRITE setPillWidth)
public:
  explicit TitleProgress(QWidget* parent);
  // 0..100 shows and grows the pill; anything else hides it.
  void showValue(int value);
  void hideBar();
  int value() const { return tag_; }
  int pillWidth() const { return width(); }
  void setPillWidth(int w);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int tag_ = -1;  // the value shown last, -1 when hidden
  QLabel* label_;
  QPropertyAnimation widthAnim_;
  QPropertyAnimation labelX_;
  QPropertyAnimation labelOpacity_;
};

}  // namespace app
