// The borderless window's own frame: moving it by the title strip or the background after a short hold,
// the custom maximise into the work area, the four edge strips that resize it, and the watches that
// follow the display it is on.
#pragma once
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <array>
#include <functional>

#include "app/chrome/window_rules.h"

class QMouseEvent;
class QWidget;

namespace app {

class EdgeStrip;

class WindowChrome : public QObject {
  Q_OBJECT
public:
  // The window's fill: normally, and while it is being dragged or resized by an edge.
  static constexpr QRgb kBackground = 0xF0314158;
  static constexpr QRgb kDragHighlight = 0x80B0C0D6;
  // How long the button must stay down on the title strip or the background before the window moves.
  static constexpr int kHoldMs = 200;
  static constexpr int kStripThickness = 5;

  // `titleStrip` moves the window; presses nobody else takes reach `window` itself: its background.
  WindowChrome(QWidget& window, QWidget& titleStrip);
  ~WindowChrome() override;

  void toggleMaximized();
  bool customMaximized() const { return customMaximized_; }
  // Where the restore goes; the maximise notes it. One of 100 pixels or less in either direction is
  // not used: the window then takes the work area inset by 50.
  void setRestoreBounds(const QRect& r) { restoreBounds_ = r; }
  // The drag highlight shows (a press on the title strip or the background, or an edge resize).
  bool highlighted() const { return highlighted_; }
  QColor backgroundColor() const { return QColor::fromRgba(highlighted_ ? kDragHighlight : kBackground); }
  QWidget* edgeStrip(WindowEdge edge) const;
  // Called when the display scale changed: the left column is laid out again.
  std::function<void()> onScaleChanged;
  // The window was maximised (true) or restored by toggleMaximized.
  std::function<void(bool maximized)> onMaximizedChanged;
  // The timers end before the window goes.
  void stop();

  // --- for the edge strips ---
  void edgePressed(EdgeStrip& strip, QMouseEvent& e);
  void edgeMoved(QMouseEvent& e);
  void edgeReleased(QMouseEvent& e);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void press(QMouseEvent& e, bool onTitle);
  void release();
  void holdElapsed();
  void followMouse(const QPoint& globalPos);
  void setHighlighted(bool on);
  void setMoveCursor(bool on);
  void showStrips(bool on);
  void placeStrips();
  void applyResize(const QPoint& globalPos);
  void checkMonitor();
  void watch();

  QWidget& window_;
  QWidget& title_;
  std::array<EdgeStrip*, 4> strips_{};
  QTimer holdTimer_;
  QTimer monitorTimer_;
  QTimer watchTimer_;
  bool customMaximized_ = false;
  QRect restoreBounds_;
  bool highlighted_ = false;
  // The window follows the mouse itself where the platform offers no interactive move.
  bool following_ = false;
  bool moveStarted_ = false;
  QPoint pressGlobal_;
  QPoint windowAtPress_;
  EdgeStrip* resizing_ = nullptr;
  QPoint resizeStart_;
  QRect boundsAtResize_;
  int lastDisplay_ = -1;
  double lastScale_ = 0;
};

}  // namespace app
