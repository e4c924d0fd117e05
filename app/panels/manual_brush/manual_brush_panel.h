// The manual brush's panel: a transparent input layer over the workspace that turns left-button strokes
// into a mask, and a floating, draggable box with the brush's size, softness and opacity and "Close".
// The workspace below stays visible; the right button and the wheel go on to it, Ctrl with the left
// button pans it.
#pragma once
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/panels/manual_brush/stroke_mask.h"

class QLabel;
class QPushButton;
class QSlider;

namespace app {

class WorkspaceView;

// The floating box: a rounded card the user drags by its background.
class BrushControlBox : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 460, kHeight = 190;
  explicit BrushControlBox(QWidget* parent);

  QSlider* size() const { return size_; }
  QSlider* softness() const { return softness_; }
  QSlider* opacity() const { return opacity_; }
  QPushButton* closeButton() const { return close_; }
  // Puts the box at `pos`, kept inside its parent.
  void moveInside(QPoint pos);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  QSlider* addRow(const char* caption, int maximum, int row);
  QSlider* size_ = nullptr;
  QSlider* softness_ = nullptr;
  QSlider* opacity_ = nullptr;
  QPushButton* close_ = nullptr;
  bool dragging_ = false;
  QPoint dragStartPos_, dragStartMouse_;
};

class ManualBrushPanel : public QWidget {
  Q_OBJECT
public:
  // Covers `workspace` (a child of it) and follows its size.
  explicit ManualBrushPanel(WorkspaceView& workspace);

  // Empty mask for the picture as it is now (w x h), brush read from the sliders; the control box at
  // `controlsPos`, or its default corner for (0, 0) or less.
  void initialize(int pictureWidth, int pictureHeight, QPoint controlsPos);
  // Drops the mask and any stroke under way, and ends the applying state.
  void resetMask();
  // Keeps the control box inside after the workspace changed its size.
  void repositionControls();

  bool applying() const { return applying_; }
  const StrokeMask& mask() const { return mask_; }
  BrushControlBox& controls() const { return *controls_; }
  QPoint controlsPos() const;

  // A finished stroke is in the mask and the panel is applying: the host runs it.
  std::function<void()> onStroke;
  // "Close" was pressed: the host closes the panel (after the current event).
  std::function<void()> onCloseRequested;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ViewMapping mapping() const;
  void readBrush();
  void pollCtrl();
  void updateCursor();

  WorkspaceView& workspace_;
  BrushControlBox* controls_ = nullptr;
  StrokeMask mask_;
  QPoint controlsPos_;
  bool applying_ = false;
  bool panning_ = false;
  QPointF panLast_;
  QPointF mouse_;
  bool mouseInside_ = false;
  bool ctrlHeld_ = false;
  QTimer ctrlTimer_;
};

}  // namespace app
