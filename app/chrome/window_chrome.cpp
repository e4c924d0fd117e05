#include "app/chrome/window_chrome.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/controls/panel_controls.h"

namespace app {

namespace {

// Linux desktops offer no query for a taskbar that hides itself; the window then simply fills the work
// area, which their panels keep free anyway.
constexpr bool kTaskbarAutoHides = false;

AreaF areaOf(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

QRect rectOf(const WindowGeometry& g) { return {g.left, g.top, g.width, g.height}; }

WindowGeometry geometryOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// One of the four thin strips along the window's edges that resize it. They lie above the content and
// show the drag highlight, the visible sign of the window's fill while it is pressed.
class EdgeStrip : public QWidget {
public:
  EdgeStrip(QWidget& window, WindowChrome& chrome, WindowEdge edge) : QWidget(&window), chrome_(chrome), edge_(edge) {
    setObjectName(QString("EdgeStrip%1").arg(int(edge)));
    const bool vertical = edge == WindowEdge::Top || edge == WindowEdge::Bottom;
    setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
  }
  WindowEdge edge() const { return edge_; }

protected:
  void mousePressEvent(QMouseEvent* e) override {
    runGuarded("EdgeStrip::mousePressEvent", [&] { chrome_.edgePressed(*this, *e); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    runGuarded("EdgeStrip::mouseMoveEvent", [&] { chrome_.edgeMoved(*e); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    runGuarded("EdgeStrip::mouseReleaseEvent", [&] { chrome_.edgeReleased(*e); });
  }
  void paintEvent(QPaintEvent*) override {
    runGuarded("EdgeStrip::paintEvent", [&] {
      if (!chrome_.highlighted()) return;
      QPainter p(this);
      p.fillRect(rect(), chrome_.backgroundColor());
    });
  }

private:
  WindowChrome& chrome_;
  WindowEdge edge_;
};

WindowChrome::WindowChrome(QWidget& window, QWidget& titleStrip)
    : QObject(&window), window_(window), title_(titleStrip) {
  window_.setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  for (WindowEdge edge : {WindowEdge::Top, WindowEdge::Bottom, WindowEdge::Left, WindowEdge::Right})
    strips_[size_t(edge)] = new EdgeStrip(window_, *this, edge);
  placeStrips();
  title_.installEventFilter(this);
  window_.installEventFilter(this);

  holdTimer_.setSingleShot(true);
  holdTimer_.setInterval(kHoldMs);
  connect(&holdTimer_, &QTimer::timeout, this,
          [this] { runGuarded("WindowChrome::WindowChrome/holdElapsed", [&] { holdElapsed(); }); });
  monitorTimer_.setInterval(500);
  connect(&monitorTimer_, &QTimer::timeout, this, [this] {
    // The display may be going away under the window: the next tick looks again.
    try {
      checkMonitor();
    } catch (...) {
    }
  });
  monitorTimer_.start();
  watchTimer_.setInterval(200);
  connect(&watchTimer_, &QTimer::timeout, this,
          [this] { runGuarded("WindowChrome::WindowChrome/watch", [&] { watch(); }); });
  watchTimer_.start();
}

WindowChrome::~WindowChrome() { stop(); }

void WindowChrome::stop() {
  holdTimer_.stop();
  monitorTimer_.stop();
  watchTimer_.stop();
}

QWidget* WindowChrome::edgeStrip(WindowEdge edge) const { return strips_[size_t(edge)]; }

void WindowChrome::toggleMaximized() {
  const QScreen* screen = window_.screen();
  const AreaF work = screen ? areaOf(screen->availableGeometry()) : AreaF{};
  if (customMaximized_) {
    customMaximized_ = false;
    window_.setGeometry(rectOf(restoredGeometry(areaOf(restoreBounds_), work)));
    showStrips(true);
  } else {
    // Our own maximise rather than the platform's: the window keeps clear of the taskbar and panels.
    restoreBounds_ = window_.geometry();
    customMaximized_ = true;
    showStrips(false);
    if (screen) window_.setGeometry(rectOf(maximizedGeometry(work, kTaskbarAutoHides)));
  }
  if (onMaximizedChanged) onMaximizedChanged(customMaximized_);
  setHighlighted(false);
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &title_ && watched != &window_) return false;
  const bool onTitle = watched == &title_;
  bool consumed = false;
  runGuarded("WindowChrome::eventFilter", [&] {
    switch (event->type()) {
      case QEvent::Resize:
        if (!onTitle) placeStrips();
        break;
      case QEvent::MouseButtonPress:
        press(*static_cast<QMouseEvent*>(event), onTitle);
        consumed = onTitle;
        break;
      case QEvent::MouseMove:
        if (following_) followMouse(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        consumed = onTitle;
        break;
      case QEvent::MouseButtonRelease:
        release();
        consumed = onTitle;
        break;
      case QEvent::MouseButtonDblClick:
        if (!onTitle) break;
        holdTimer_.stop();
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) toggleMaximized();
        consumed = true;
        break;
      default: break;
    }
  });
  return consumed;
}

void WindowChrome::press(QMouseEvent& e, bool onTitle) {
  if (onTitle) {
    // Only the platform's own maximised state holds the title still; a window that fills the work area
    // by our maximise moves, and stays maximised in name until it is restored.
    if (e.button() != Qt::LeftButton || window_.isMaximized()) return;
  } else if (e.button() != Qt::LeftButton) {
    setHighlighted(true);
    return;
  }
  pressGlobal_ = e.globalPosition().toPoint();
  windowAtPress_ = window_.pos();
  moveStarted_ = false;
  following_ = false;
  setHighlighted(true);
  holdTimer_.start();
}

void WindowChrome::release() {
  holdTimer_.stop();
  following_ = false;
  moveStarted_ = false;
  setMoveCursor(false);
  setHighlighted(false);
}

void WindowChrome::holdElapsed() {
  // The release may have gone to a widget that does not tell us.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  moveStarted_ = true;
  setMoveCursor(true);
  showStrips(true);
  // Under Wayland only this interactive move can place the window at all; where the platform has none
  // (an X server without a window manager, the offscreen platform) the window follows the mouse itself.
  QWindow* handle = window_.windowHandle();
  if (handle && handle->startSystemMove()) return;
  following_ = true;
}

void WindowChrome::followMouse(const QPoint& globalPos) { window_.move(windowAtPress_ + globalPos - pressGlobal_); }

void WindowChrome::setHighlighted(bool on) {
  if (highlighted_ == on) return;
  highlighted_ = on;
  window_.update();
  for (EdgeStrip* s : strips_) s->update();
}

void WindowChrome::setMoveCursor(bool on) {
  for (QWidget* w : {&title_, &window_}) {
    if (on) w->setCursor(Qt::SizeAllCursor);
    else w->unsetCursor();
  }
}

void WindowChrome::showStrips(bool on) {
  for (EdgeStrip* s : strips_) {
    s->setVisible(on);
    if (on) s->raise();
  }
}

void WindowChrome::placeStrips() {
  const int w = window_.width(), h = window_.height(), t = kStripThickness;
  strips_[size_t(WindowEdge::Top)]->setGeometry(0, 0, w, t);
  strips_[size_t(WindowEdge::Bottom)]->setGeometry(0, h - t, w, t);
  strips_[size_t(WindowEdge::Left)]->setGeometry(0, 0, t, h);
  strips_[size_t(WindowEdge::Right)]->setGeometry(w - t, 0, t, h);
  // Panels made after the strips would cover them.
  for (EdgeStrip* s : strips_) s->raise();
}

void WindowChrome::edgePressed(EdgeStrip& strip, QMouseEvent& e) {
  if (e.button() != Qt::LeftButton) return;
  resizing_ = &strip;
  resizeStart_ = e.globalPosition().toPoint();
  boundsAtResize_ = window_.geometry();
  setHighlighted(true);
}

void WindowChrome::applyResize(const QPoint& globalPos) {
  const QRect& b = boundsAtResize_;
  const EdgeBounds start{double(b.x()), double(b.y()), double(b.x() + b.width()), double(b.y() + b.height())};
  const QPoint d = globalPos - resizeStart_;
  window_.setGeometry(rectOf(edgeResized(resizing_->edge(), start, d.x(), d.y())));
}

void WindowChrome::edgeMoved(QMouseEvent& e) {
  if (resizing_) applyResize(e.globalPosition().toPoint());
}

void WindowChrome::edgeReleased(QMouseEvent& e) {
  if (!resizing_) return;
  applyResize(e.globalPosition().toPoint());
  resizing_ = nullptr;
  setHighlighted(false);
}

void WindowChrome::checkMonitor() {
  QScreen* screen = window_.screen();
  if (!screen) return;
  const int index = int(QGuiApplication::screens().indexOf(screen));
  const MonitorCheck c = app::checkMonitor(lastDisplay_, index, customMaximized_, geometryOf(window_.geometry()),
                                           areaOf(screen->availableGeometry()), kTaskbarAutoHides);
  if (c.setBounds) {
    const QRect target = rectOf(c.bounds);
    // Under Wayland the compositor places windows: the size takes, the position is its choice.
    if (target != window_.geometry()) window_.setGeometry(target);
  }
  if (c.remember) lastDisplay_ = index;
  // Qt follows each display's scale itself; the watch below lays the left column out again.
}

void WindowChrome::watch() {
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
  // A platform move ends without a release reaching the window.
  if (moveStarted_ && !following_) {
    moveStarted_ = false;
    setMoveCursor(false);
  }
  setHighlighted(false);
  const QScreen* screen = window_.screen();
  if (!screen) return;
  const double scale = screen->devicePixelRatio();
  if (!displayScaleChanged(lastScale_, scale)) return;
  lastScale_ = scale;
  if (onScaleChanged) onScaleChanged();
}

}  // namespace app
