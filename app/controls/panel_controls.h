// Small controls and helpers shared by the effect panels: the dark palette, tinted icons, the on/off
// switch and the colour panel with its alpha bar.
#pragma once
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <string_view>

#include "app/keyboard_shortcuts.h"
#include "gfx/image.h"
#include "gfx/types.h"
#include "rtl/message.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace app {

// The main window's palette.
namespace palette {
inline constexpr QRgb kAccent = 0xFF61B9D2;
inline constexpr QRgb kDarkFill = 0xFF111827;   // window and preview surround
inline constexpr QRgb kPanelFill = 0xFF1F2937;  // cards, headers
inline constexpr QRgb kCaption = 0xFFD5D5D5;
inline constexpr QRgb kHover = 0xFFFFFFFF;
inline constexpr QRgb kFloatingFill = 0xFF2D3B51;  // floating windows inside the main window
inline constexpr QRgb kProgressRing = 0xFF3B82F6;
}  // namespace palette

// The current language's text for an English interface string, as a QString.
QString translated(std::string_view english);
// A message from below the window in the current language: its pattern translated, then its places
// filled.
QString translated(const rtl::Message& message);

// Runs an event handler's body; whatever it throws is logged and stops there, so that a fault in one
// handler never unwinds through the event loop.
void runGuarded(const char* where, const std::function<void()>& body) noexcept;

// The program's plain message box over `parent`: the text and a translated OK, no stock picture (they
// are drawn for light themes). Returns when it is closed.
void showPlainMessage(QWidget* parent, const QString& text);

// What the shortcut table needs of a Qt key event.
keys::KeyPress keyPressOf(const QKeyEvent& e);

// One of our icons (":/icons/<name>.svg") drawn at size x size logical pixels in the given colour.
QPixmap tintedIcon(const QString& name, int size, QColor tint, qreal devicePixelRatio = 1);

// A style sheet of ours (":/styles/<name>.qss"); empty when it is missing.
QString styleSheetResource(const QString& name);

// A QImage that shows the picture's pixels without copying them and keeps the picture alive.
QImage imageView(const gfx::ImageRef& img);

// A small clickable icon tinted with `normal`, or `hover` under the mouse; it acts on the release.
class TintedIconButton : public QWidget {
public:
  TintedIconButton(QWidget* parent, const char* name, const char* icon, int size, QRgb normal, QRgb hover);
  std::function<void()> onClick;
  std::function<void(bool)> onHover;

protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;

private:
  void setHover(bool on);
  QString icon_;
  int size_;
  QRgb normal_, hover_;
  bool hovered_ = false;
};

// One of the parameter-file icons: a tinted icon, accent-coloured under the mouse, faded through an
// opacity effect (transparent at first).
class ParamFileIcon : public TintedIconButton {
public:
  ParamFileIcon(QWidget* parent, const char* name, const char* icon, int size);
  QGraphicsOpacityEffect* opacityEffect() const { return opacity_; }

private:
  QGraphicsOpacityEffect* opacity_ = nullptr;
};

// A rounded card of the panels' lighter fill.
class Card : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override;
};

// The on/off switch of the options: a rounded track with a round knob that slides when toggled.
class OnOffSwitch : public QWidget {
  Q_OBJECT
public:
  explicit OnOffSwitch(QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  // Shows the on or off look; `animate` slides the knob (0.05 s), otherwise it jumps.
  void setOn(bool on, bool animate);
  QSize sizeHint() const override { return {38, 18}; }

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

private:
  float knobX(bool on) const;
  bool on_ = false;
  float knobPos_ = 1;
  QVariantAnimation* slide_ = nullptr;
};

// A colour chooser: saturation/value square, hue bar and alpha bar.
class ColorPanel : public QWidget {
  Q_OBJECT
public:
  explicit ColorPanel(QWidget* parent = nullptr);
  // The colour with the alpha bar's opacity.
  QColor color() const;
  void setColor(QColor c);
  // The alpha bar's position, 0..1.
  double alphaValue() const { return alpha_; }

signals:
  void colorChanged();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  enum class Part { None, Square, Hue, Alpha };
  QRect squareRect() const;
  QRect hueRect() const;
  QRect alphaRect() const;
  void pick(Part part, QPoint pos);
  double hue_ = 0, sat_ = 0, val_ = 0, alpha_ = 1;
  Part dragging_ = Part::None;
};

}  // namespace app
