// The progress of a final run: a growing white pill in the title bar with its percentage on it.
// The percentage stays readable at every value: never over the caption's text, never under the
// commands at the bar's right.
#pragma once
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace app {

class TitleProgress : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int pillWidth READ pillWidth WRITE setPillWidth)
public:
  // `parent` is the title bar; the percentage is its child too, so that it can sit past the pill's end.
  explicit TitleProgress(QWidget* parent);
  // The percentage keeps to the right of `caption`'s text and to the left of `commands`.
  void keepLabelBetween(const QLabel* caption, const QWidget* commands);
  QLabel* label() const { return label_; }
  // 0..100 shows and grows the pill; anything else hides it.
  void showValue(double value);
  void hideBar();
  double value() const { return tag_; }
  int pillWidth() const { return width(); }
  // True while the pill or its percentage is still moving to where the last value put it.
  bool moving() const {
    return widthAnim_.state() == QAbstractAnimation::Running || labelX_.state() == QAbstractAnimation::Running ||
           labelOpacity_.state() == QAbstractAnimation::Running;
  }
  void setPillWidth(int w);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  // Where the percentage goes for a pill `pillW` wide, in the title bar.
  int labelX(int pillW) const;

  double tag_ = -1;  // the value shown last, -1 when hidden
  QLabel* label_;
  const QLabel* caption_ = nullptr;
  const QWidget* commands_ = nullptr;
  QPropertyAnimation widthAnim_;
  QPropertyAnimation labelX_;
  QPropertyAnimation labelOpacity_;
};

}  // namespace app
