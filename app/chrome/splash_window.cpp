#include "app/chrome/splash_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "app/chrome/splash_art.h"
#include "app/controls/panel_controls.h"

namespace app {

namespace {

constexpr int kWidth = 514, kHeight = 513;
const QRectF kSwirlBox(140, 64, 234, 213);
const QRectF kTextBox(140, 314, 234, 50);
// The edition word hangs under the word mark, right-aligned with it.
const QPointF kEditionOffset(137, 50);
const QColor kGlowColor(0x33, 0x43, 0x56);
constexpr double kGlowOpacity = 0.3;
constexpr int kTickMs = 16;

// The version label's own look: it is left out of the Inter rule and keeps this font.
QFont versionFont() {
  QFont f("Liberation Sans");
  f.setPixelSize(15);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  return f;
}

}  // namespace

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kWidth, kHeight);
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->geometry().x() + (s->geometry().width() - kWidth) / 2,
         s->geometry().y() + (s->geometry().height() - kHeight) / 2);

  const qreal dpr = std::max<qreal>(
      1, QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1);
  square_ = splashSquarePicture(dpr);
  swirl_ = swirlPicture(dpr);
  backShadow_ = shadowOf(swirl_, 5, QColor(0, 0, 0, 230));
  textLogo_ = textLogoPicture();
  edition_ = editionWordPicture(dpr);

  // The version and its shadow are labels of their own, one pixel apart; the shadow lies behind.
  const QRect versionBox(0, 412, kWidth, 24);
  versionShadow_ = new QLabel("4.30", this);
  versionShadow_->setObjectName("labelShadow");
  versionShadow_->setGeometry(versionBox.translated(1, 1));
  versionShadow_->setStyleSheet("color: #0B0F17; background: transparent;");
  version_ = new QLabel("4.30", this);
  version_->setObjectName("versionLabel");
  version_->setGeometry(versionBox);
  version_->setStyleSheet("color: #778899; background: transparent;");
  for (QLabel* l : {versionShadow_, version_}) {
    l->setFont(versionFont());
    l->setAlignment(Qt::AlignCenter);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  versionShadow_->setGraphicsEffect(shadowFade_ = new QGraphicsOpacityEffect(versionShadow_));
  version_->setGraphicsEffect(versionFade_ = new QGraphicsOpacityEffect(version_));

  clock_.start();
  handOverTimer_.setSingleShot(true);
  handOverTimer_.setInterval(kSplashHandOverMs);
  connect(&handOverTimer_, &QTimer::timeout, this,
          [this] { runGuarded("SplashWindow::SplashWindow/onHandOver", [&] { onHandOver(); }); });
  handOverTimer_.start();
  animation_.setInterval(kTickMs);
  connect(&animation_, &QTimer::timeout, this,
          [this] { runGuarded("SplashWindow::SplashWindow/onTick", [&] { onTick(); }); });
  animation_.start();
  setFrame(splashFrameAt(0));
}

void SplashWindow::setHandOverDelayForTest(int ms) { handOverTimer_.start(ms); }

void SplashWindow::onTick() {
  const qint64 t = clock_.elapsed();
  setFrame(splashFrameAt(double(t)));
  // The animations run once; after the fade there is nothing left to move.
  if (t >= kSplashHandOverMs) animation_.stop();
}

void SplashWindow::setFrame(const SplashFrame& f) {
  frame_ = f;
  versionFade_->setOpacity(f.content * f.version);
  shadowFade_->setOpacity(f.content * f.versionShadow);
  update();
}

void SplashWindow::onHandOver() {
  handOverTimer_.stop();
  if (mainWindow_) {
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
  }
  hide();
}

void SplashWindow::showAsAbout() {
  // The intro's animations are done for good: the about box shows their end state.
  animation_.stop();
  setFrame(aboutFrame());
  if (mainWindow_) {
    const QRect g = mainWindow_->geometry();
    const AboutPlacement at = aboutBoxPlacement(g.x(), g.y(), g.width(), g.height(), width(), height());
    move(at.left, at.top);
  }
  show();
  raise();
  activateWindow();
}

void SplashWindow::mousePressEvent(QMouseEvent* e) {
  runGuarded("SplashWindow::mousePressEvent", [&] {
    if (pictureRect().contains(e->position().toPoint())) hide();
  });
}

void SplashWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  runGuarded("SplashWindow::changeEvent", [&] {
    // Clicking elsewhere puts the splash (or the about box) away once the main window exists.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && mainWindow_) hide();
  });
}

void SplashWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  animation_.stop();
}

void SplashWindow::paintEvent(QPaintEvent*) {
  runGuarded("SplashWindow::paintEvent", [&] {
    // The content fades as one layer: painted whole first, so overlapping parts do not show through.
    const qreal dpr = devicePixelRatioF();
    if (layer_.size() != size() * dpr) {
      layer_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
      layer_.setDevicePixelRatio(dpr);
    }
    layer_.fill(Qt::transparent);
    paintContent(layer_);
    QPainter p(this);
    p.setOpacity(frame_.content);
    p.drawImage(QPointF(0, 0), layer_);
  });
}

void SplashWindow::paintContent(QImage& target) {
  const SplashFrame& f = frame_;
  QPainter p(&target);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QPointF(pictureRect().topLeft()), square_);

  // The back swirl is the same picture turned half way round, so the two interlock.
  p.save();
  p.translate(kSwirlBox.center());
  p.rotate(180);
  p.translate(-kSwirlBox.center());
  p.setOpacity(f.backShadow);
  p.drawImage(kSwirlBox.topLeft() + QPointF(-3, -5), backShadow_);
  p.setOpacity(f.backSwirl);
  p.drawImage(kSwirlBox.topLeft(), swirl_);
  p.restore();

  p.setOpacity(1);
  p.drawImage(kSwirlBox.topLeft(), swirl_);
  if (std::abs(f.glowSoftness - glowSoftness_) > 0.02 || glow_.isNull()) {
    glow_ = innerGlowOf(swirl_, f.glowSoftness, kGlowColor);
    glowSoftness_ = f.glowSoftness;
  }
  p.setOpacity(kGlowOpacity);
  p.drawImage(kSwirlBox.topLeft(), glow_);

  // The word mark, 220 wide and centred, and the edition word with it.
  p.setOpacity(f.textLogo);
  if (!textLogo_.isNull() && textLogo_.width() > 0) {
    const double w = 220, h = 220.0 / textLogo_.width() * textLogo_.height();
    p.drawImage(QRectF(kTextBox.center().x() - w / 2, kTextBox.center().y() - h / 2, w, h), textLogo_);
  }
  p.drawImage(kTextBox.topLeft() + kEditionOffset, edition_);
}

void applyInterFontToAllForms(const QString& fontFile) {
  if (QFile::exists(fontFile) && QFontDatabase::addApplicationFont(fontFile) < 0) {
    QFile probe(fontFile);
    const QString reason = probe.open(QIODevice::ReadOnly)
                               ? "the file holds no font that can be read (" + fontFile + ")"
                               : probe.errorString() + " (" + fontFile + ")";
    QMessageBox::warning(nullptr, "Pictaverne", "Failed to register font: " + reason);
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      const bool label = qobject_cast<QLabel*>(w) != nullptr;
      if (!label && !qobject_cast<QAbstractButton*>(w)) continue;
      if (label && (w->objectName() == "versionLabel" || w->objectName() == "labelShadow")) continue;
      QFont font = w->font();
      font.setFamily("Inter");
      w->setFont(font);
    }
    window->update();
  }
  // Windows opened later take the family from the application.
  QFont font = QApplication::font();
  font.setFamily("Inter");
  QApplication::setFont(font);
}

void applyInterFontToAllForms() {
  applyInterFontToAllForms(QCoreApplication::applicationDirPath() + "/Inter-Regular.ttf");
}

}  // namespace app
