// The first window: the animated logo for 5.5 s, then it hands the stage to the main window. Later it
// serves as the about box.
#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace app {

class SplashWindow : public QWidget {
  Q_OBJECT
public:
  explicit SplashWindow(QWidget* parent = nullptr);
  // The window that takes over at the hand-over.
  void setMainWindow(QWidget* w) { mainWindow_ = w; }
  // The about box: content fully visible again, centred over the main window.
  void showAsAbout();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

private:
  void onHandOver();
  QTimer handOverTimer_;
  QTimer animation_;
  qint64 startMs_ = 0;
  qreal contentOpacity_ = 1;
  bool aboutMode_ = false;
  QPointer<QWidget> mainWindow_;
};

// Registers "Inter-Regular.ttf" from the program's folder when it is there and gives every open
// window's labels and buttons the Inter family.
void applyInterFontToAllForms();

}  // namespace app
