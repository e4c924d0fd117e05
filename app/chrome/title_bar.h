// The window's own title bar: caption, progress pill, commands and the window buttons. The window's
// frame (WindowChrome) moves the borderless window when the bar is held.
#pragma once
#include <QColor>
#include <QPoint>
#include <QWidget>
#include <functional>

class QLabel;
class QPixmap;
class QToolButton;

namespace app {

class TitleProgress;
class FadingNote;

class TitleBar : public QWidget {
  Q_OBJECT
public:
  explicit TitleBar(QWidget* window);
  TitleProgress* pill() const { return pill_; }
  // The status line beside the caption: short notes that fade away.
  FadingNote* note() const { return note_; }
  // A command button left of the window buttons (icon from the resources, hint as given).
  QToolButton* addCommand(const QString& iconPath, const QString& hint);
  // A button at the bar's left end, before the caption.
  QToolButton* addLeading(const QString& iconPath, const QString& hint);
  // The same with a picture of its own, shown in its colours (the logo).
  QToolButton* addLeading(const QPixmap& picture, const QString& hint);
  // The maximise button's hint says what a click does now: "Restore" while the window is maximised.
  void showMaximized(bool maximized);

signals:
  void minimizeClicked();
  void maximizeClicked();
  void closeClicked();
  // The right button let go over the close button: a full reset instead of closing.
  void closeRightClicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* window_;
  TitleProgress* pill_;
  QLabel* caption_;
  FadingNote* note_;
  QWidget* commands_;
  QToolButton *min_, *max_, *close_;
};

// A flat icon button tinted with the caption colour, `hover` (white unless given) under the mouse.
QToolButton* makeIconButton(QWidget* parent, const QString& iconPath, const QString& hint, int size = 32,
                            const QColor& hover = Qt::white);

}  // namespace app
