/*
 * Draws and times the start-up logo, and brings the same widget back as the about box. The
 * constructor takes one start time and starts two timers: a repeating one that derives the fade
 * from the time elapsed and repaints, and a single shot that ends in onHandOver, which shows the
 * main window and hides the logo. For that, setMainWindow has to be called before the single shot
 * fires. aboutMode_ overrides both paths: it pins the content at full opacity and keeps the
 * hand-over from hiding the widget. The application-wide font is set up here as well.
 */
#include "app/splash_window.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The fade ends at 4000 + 1500 = 5500 ms, the very moment of the hand-over, so these values have
// to change together.
constexpr int kHandOverMs = 5500;
constexpr int kFadeStartMs = 4000, kFadeMs = 1500;

// 0 before `delay`, rising linearly to 1 over `duration` (all in ms).
qreal ramp(qint64 t, qint64 delay, qint64 duration) { return std::clamp(qreal(t - delay) / qreal(duration), 0.0, 1.0); }

}  // namespace

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(514, 513);
  if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  startMs_ = QDateTime::currentMSecsSinceEpoch();
  handOverTimer_.setSingleShot(true);
  handOverTimer_.setInterval(kHandOverMs);
  connect(&handOverTimer_, &QTimer::timeout, this, [this] {
    // Qt does not support exceptions passing through its event loop, so none may leave this slot.
    try {
      onHandOver();
    } catch (...) {
    }
  });
  handOverTimer_.start();
  animation_.setInterval(30);
  connect(&animation_, &QTimer::timeout, this, [this] {
    // Measured from the clock, not by counting ticks, so late ticks do not stretch the fade. At
    // 4750 ms the opacity is 1 - 750/1500 = 0.5.
    const qint64 t = QDateTime::currentMSecsSinceEpoch() - startMs_;
    contentOpacity_ = aboutMode_ ? 1.0 : 1.0 - ramp(t, kFadeStartMs, kFadeMs);
    if (t > kHandOverMs) animation_.stop();
    update();
  });
  animation_.start();
}

void SplashWindow::onHandOver() {
  handOverTimer_.stop();
  // The QPointer turns null when the main window is destroyed, so a window closed and deleted
  // early is skipped.
  if (mainWindow_) {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
  }
  if (!aboutMode_) hide();
}

// Once set, aboutMode_ stays set for the life of the widget. If the start-up animation is still
// running, its next ticks therefore keep the opacity at 1.
void SplashWindow::showAsAbout() {
  aboutMode_ = true;
  contentOpacity_ = 1;
  if (mainWindow_) move(mainWindow_->geometry().center() - rect().center());
  show();
  raise();
  activateWindow();
  update();
}

void SplashWindow::mousePressEvent(QMouseEvent*) { hide(); }

void SplashWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Clicking elsewhere puts the splash (or the about box) away once the main window exists.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && mainWindow_) hide();
}

void SplashWindow::paintEvent(QPaintEvent*) {
  // The about box uses a time beyond the end of each ramp below, so swirls and text appear in
  // their final state.
  const qint64 t = aboutMode_ ? 100000 : QDateTime::currentMSecsSinceEpoch() - startMs_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(contentOpacity_);

  // The rounded square with its shadow.
  const QRectF square(21, 17, 472, 472);
  // Twelve faint squares overlap, so the shadow darkens towards the logo. The largest reaches from
  // y = 11 to y = 507, shifted 6 down, and still fits the fixed height of 513.
  for (int i = 12; i > 0; --i) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 6));
    p.drawRoundedRect(square.adjusted(-i, -i + 6, i, i + 6), 48 + i, 48 + i);
  }
  QLinearGradient bg(square.topLeft(), square.bottomRight());
  bg.setColorAt(0, QColor(0x1F, 0x29, 0x37));
  bg.setColorAt(1, QColor(0x11, 0x18, 0x27));
  p.setBrush(bg);
  p.drawRoundedRect(square, 48, 48);

  // Two brush swirls, the back one fading in.
  auto swirl = [&](qreal opacity, const QColor& a, const QColor& b, qreal dy) {
    QPainterPath path;
    path.moveTo(150, 250 + dy);
    path.cubicTo(180, 120 + dy, 340, 110 + dy, 362, 215 + dy);
    path.cubicTo(380, 300 + dy, 260, 330 + dy, 230, 262 + dy);
    QLinearGradient g(150, 150, 370, 300);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.save();
    // setOpacity replaces the painter's value instead of multiplying it, so the overall fade has
    // to be a factor here and in the text below.
    p.setOpacity(contentOpacity_ * opacity);
    p.setPen(QPen(QBrush(g), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
  };
  // Drawn first so that the front swirl covers it. At 1500 ms its ramp is 0.5, giving 0.4 + 0.3 =
  // 0.7.
  swirl(0.4 + 0.6 * ramp(t, 500, 2000), QColor(0x33, 0x43, 0x56), QColor(0x61, 0xB9, 0xD2), 8);
  swirl(1.0, QColor(0x61, 0xB9, 0xD2), QColor(0xF5, 0xB0, 0x4A), 0);

  // The word mark and the version.
  p.setOpacity(contentOpacity_ * ramp(t, 100, 3500));
  QFont f("Inter", 34);
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(QColor(0xF3, 0xF4, 0xF6));
  p.drawText(QRectF(square.left(), 340, square.width(), 56), Qt::AlignCenter, "Pictaverne");
  // Starts a second after the word mark but both are full at 3600 ms, before the fade-out begins.
  p.setOpacity(contentOpacity_ * ramp(t, 1100, 2500));
  QFont v("Inter", 13);
  p.setFont(v);
  p.setPen(QColor(0x77, 0x88, 0x99));
  p.drawText(QRectF(square.left(), 396, square.width(), 24), Qt::AlignCenter, "4.30");
}

void applyInterFontToAllForms() {
  const QString path = QCoreApplication::applicationDirPath() + "/Inter-Regular.ttf";
  // A missing file is passed over silently; a negative id means the file exists but could not be
  // loaded. The family is set in either case, and Qt substitutes another font if Inter is not
  // available.
  if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) < 0) {
    QMessageBox::warning(nullptr, "Pictaverne",
                         "Failed to register font: the file could not be read as a font (" + path + ")");
  }
  QFont font = QApplication::font();
  font.setFamily("Inter");
  QApplication::setFont(font);
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

}  // namespace app
