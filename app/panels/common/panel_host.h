// The host tool panels open in: one panel at a time, centred over a frosted copy of the window as it
// looked when the panel opened. The host takes every click and the panel keeps the keyboard; the
// window behind cannot be used until the panel closes. A panel never frees itself: it asks for
// closeQueued(), which runs after the event that asked, so no panel is deleted while one of its
// handlers is still on the stack.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace app {

class PanelHost : public QWidget {
  Q_OBJECT
public:
  explicit PanelHost(QWidget* window);

  bool isOpen() const { return isVisible(); }
  QWidget* panel() const { return panel_; }
  QLabel* backdrop() const { return backdrop_; }

  // Takes `panel` (deleting it when refused), puts its captions into the current language, builds the
  // backdrop, centres the panel and shows both. Refused while a panel is open: the open one stays.
  bool present(QWidget* panel);
  // Hides the host, forgets the panel's remembered English captions and deletes the backdrop and the
  // panel, then tells `onClosed`.
  void closeOverlay();
  void closeQueued();
  // The keys go to the open panel: to the control in it that had them last, else to the panel itself.
  void focusPanel();
  // A key that reached the window behind the open panel goes to the panel instead.
  void passKey(QKeyEvent* e);

  // After every close: what the closed panel had put away comes back (later panels use it).
  std::function<void()> onClosed;

protected:
  // Keys the panel leaves go no further: the window's shortcuts wait until the panel is closed.
  void keyPressEvent(QKeyEvent* e) override;
  // A click on the backdrop focuses the host: the panel gets the keys back.
  void focusInEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QImage windowSnapshot() const;
  void place();
  // The focus moved to a control of the window under the overlay: back to the panel.
  void keepFocus(QWidget* now);
  bool isBehind(QWidget* w) const;

  QWidget* window_;
  QPointer<QLabel> backdrop_;
  QPointer<QWidget> panel_;
};

}  // namespace app
