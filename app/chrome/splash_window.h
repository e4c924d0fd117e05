// The first window: the animated logo for 5.5 s, then it hands the stage to the main window. Later it
// serves as the about box.
#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/chrome/splash_timeline.h"

class QLabel;
class QGraphicsOpacityEffect;

namespace app {

class SplashWindow : public QWidget {
  Q_OBJECT
public:
  explicit SplashWindow(QWidget* parent = nullptr);
  // The window that takes over at the hand-over.
  void setMainWindow(QWidget* w) { mainWindow_ = w; }
  // The about box: content fully visible again, centred over the main window.
  void showAsAbout();

  // Where the splash picture lies; a click on it puts the window away.
  static QRect pictureRect() { return {1, 0, 512, 512}; }
  const SplashFrame& frame() const { return frame_; }
  bool handOverPending() const { return handOverTimer_.isActive(); }
  // Tests shorten the wait before the hand-over (restarts it).
  void setHandOverDelayForTest(int ms);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;
  void hideEvent(QHideEvent*) override;

private:
  void onHandOver();
  void onTick();
  void setFrame(const SplashFrame& f);
  void paintContent(QImage& target);

  QElapsedTimer clock_;
  QTimer handOverTimer_;
  QTimer animation_;
  SplashFrame frame_;
  QPointer<QWidget> mainWindow_;
  QImage square_, swirl_, backShadow_, textLogo_, edition_;
  QImage glow_;
  QImage layer_;
  double glowSoftness_ = -1;
  QLabel *version_, *versionShadow_;
  QGraphicsOpacityEffect *versionFade_, *shadowFade_;
};

// Registers the font file when it is there and gives the labels and buttons of every open window the
// Inter family, except the splash's version label and its shadow. A file that cannot be registered is
// reported once; the family is set all the same.
void applyInterFontToAllForms(const QString& fontFile);
// The same with "Inter-Regular.ttf" from the program's folder.
void applyInterFontToAllForms();

}  // namespace app
