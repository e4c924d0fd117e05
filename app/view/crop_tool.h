// Crop mode: a resizable frame over the workspace with a small toolbar (cancel, commit). Committing cuts
// the source and the result to the frame's picture rectangle as one undoable step.
#pragma once
#include <QWidget>
#include <functional>

#include "app/document/document_host.h"
#include "app/view/workspace_modes.h"
#include "gfx/types.h"

namespace app {

class WorkspaceView;

class CropTool : public QWidget {
  Q_OBJECT
public:
  CropTool(DocumentHost& host, WorkspaceView& workspace);

  bool isActive() const { return active_; }
  // The "Crop" command: starts crop mode, or cancels it when it is on. Nothing while an effect runs
  // or without a picture.
  void toggleCropMode();
  // Cuts both pictures to the frame and saves the step. A frame that misses the pictures, or an effect
  // that started meanwhile, changes nothing. True when the pictures were cut.
  bool applyCrop();
  // Leaves crop mode; the pictures stay as they are.
  void cancelCrop();

  gfx::Rect frame() const { return frame_; }
  void setFrame(gfx::Rect r);
  // Called when crop mode starts and ends (the main window hides the gallery meanwhile).
  std::function<void(bool on)> onActiveChanged;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  enum class Drag { None, Move, TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right };
  Drag hitTest(QPointF p) const;
  void leave();
  void placeToolbar();

  DocumentHost& host_;
  WorkspaceView& workspace_;
  gfx::Rect frame_;
  Drag drag_ = Drag::None;
  bool active_ = false;
  QPointF last_;
  QWidget* toolbar_ = nullptr;
};

}  // namespace app
