// What the tool panels shown in the panel host have in common: the rounded dark card with Enter to
// apply and Esc to cancel, number boxes whose typed text counts before it is committed, the grid of
// picture tiles, the colour button and the buttons' look.
#pragma once
#include <QColor>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace app {

class ColorPanel;
class PanelHost;

// The panels' style sheet: labels, buttons (role "primary" for the apply button), number boxes.
extern const char* const kToolPanelStyle;

// A tool panel: a fixed-size card of the window's dark fill with corners of radius 15. Enter runs
// apply(), Esc cancel(), wherever the focus is inside the panel. Every way out ends in closeQueued():
// a panel never deletes itself.
class ToolPanel : public QWidget {
  Q_OBJECT
public:
  ToolPanel(PanelHost& host, QSize size);

  virtual void apply() = 0;
  // Cancel: by default only closes.
  virtual void cancel() { closeQueued(); }

protected:
  // Asks the host to close after the current event.
  void closeQueued();
  // A button in the panels' look; `primary` marks the apply button.
  QPushButton* makeButton(const QString& text, bool primary = false);
  // A caption label; `title` gives the larger bold title.
  QLabel* makeLabel(const QString& text, bool title = false);

  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;

  PanelHost& host_;
};

// A window floating over the main window: the rounded dark card with a fine border, moved by
// dragging its background with the left button.
class FloatingCard : public QWidget {
  Q_OBJECT
public:
  explicit FloatingCard(QWidget* parent);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // A hidden window gets no release: a drag ends with the window.
  void hideEvent(QHideEvent* e) override;

private:
  void endDrag();
  bool dragging_ = false;
  QPointF dragFrom_;
};

// A number box whose typed text counts before it is committed (Enter or leaving the box): typedValue()
// reads the text with the user's locale, takes it only when it is a finite number, and clamps it to
// the box's range; otherwise the committed value. Key releases are reported for the panels' pause
// before a preview.
class NumberBox : public QDoubleSpinBox {
  Q_OBJECT
public:
  NumberBox(QWidget* parent, double minimum, double maximum, int decimals, double step);
  double typedValue() const;
  // Ctrl+V in the box: pastes a picture and answers true when the clipboard holds one; otherwise the
  // box pastes the clipboard's text itself.
  std::function<bool()> pastePicture;

signals:
  void keyReleased();
  // The user changed the text (typing, pasting, deleting); the program's own changes do not count.
  void textTyped();

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
};

// The typed-value rule of NumberBox on its own: `text` read with the user's locale, finite, clamped
// to minimum..maximum; `committed` when the text is no number.
double typedNumber(const QString& text, double committed, double minimum, double maximum);

// A grid of 120 x 120 picture tiles with their names, five pixels apart, left to right and wrapping
// at the width; the selected tile has a blue border. Tiles are identified by their position.
class TileGrid : public QScrollArea {
  Q_OBJECT
public:
  static constexpr int kTile = 120, kPitch = 130;
  // Fit: the thumbnail scaled into the tile. Tiled: the picture at its own size from the tile's
  // corner, cut at the tile's edge.
  enum class Thumb { Fit, Tiled };

  explicit TileGrid(QWidget* parent);

  void clear();
  int addTile(const QString& name, const QImage& thumb, Thumb mode);
  void setThumb(int index, const QImage& thumb);
  int count() const { return int(tiles_.size()); }
  QString name(int index) const;
  int selected() const { return selected_; }
  // Marks the tile (or none with -1); emits nothing.
  void setSelected(int index);
  // The first tile with that name, ignoring the case of ASCII letters; -1 when none.
  int findByName(const QString& name) const;
  // Scrolls so that the tile's row is at the top.
  void scrollToTile(int index);
  QWidget* tile(int index) const;

signals:
  void tileClicked(int index);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void layoutTiles();
  struct Entry {
    QString name;
    QWidget* widget;
  };
  QWidget* content_;
  std::vector<Entry> tiles_;
  int selected_ = -1;
};

// A colour box: a swatch of the colour that opens a colour panel under itself.
class ColorButton : public QToolButton {
  Q_OBJECT
public:
  explicit ColorButton(QWidget* parent);
  QColor color() const { return color_; }
  void setColor(QColor c);  // emits nothing
  // Opens the colour panel (also what a click does).
  void openPanel();
  QWidget* panelWindow() const { return popup_; }
  // The panel stays open for kLeaveFirstCheckMs and then closes within kLeaveCheckMs of the pointer
  // leaving it, besides closing on a click outside.
  void setClosesWhenPointerLeaves(bool on);
  static constexpr int kLeaveFirstCheckMs = 3000, kLeaveCheckMs = 300;

signals:
  void colorChanged(QColor c);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void checkPointer();

  QColor color_{Qt::white};
  QPointer<QWidget> popup_;
  bool closeOnLeave_ = false;
  QTimer leaveCheck_;
};

}  // namespace app
