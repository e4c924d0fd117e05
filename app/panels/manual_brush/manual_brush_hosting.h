// The main window's side of the manual brush: opening and closing its panel over the workspace,
// running each finished stroke on a worker and installing its result as one undo step, and keeping the
// brush settings and the control box's place from one opening to the next.
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>

#include "app/document/document_host.h"
#include "engine/effect_engine.h"
#include "gfx/image.h"

namespace app {

// The name the busy message gives a stroke being applied.
inline constexpr const char* kManualBrushName = "Manual brush";

class ManualBrushPanel;
class WorkspaceView;

// What the panel remembers between openings.
struct KeptBrush {
  int size = 100;
  int softness = 50;
  int opacity = 100;
  QPoint controlsPos;  // (0, 0): the default corner
};

class ManualBrushHosting : public QObject {
  Q_OBJECT
public:
  ManualBrushHosting(DocumentHost& host, WorkspaceView& workspace);
  ~ManualBrushHosting() override;

  // The "Manual brush" button: opens the panel, or closes it when open.
  void toggle();
  // Opens the panel over the workspace; nothing without a picture or a selected effect, or while a run
  // writes the document.
  void open();
  // Closes the panel, keeping its settings; a stroke being applied is cancelled.
  void close();
  // Esc: closes the panel unless a stroke is being applied. True when the panel took the key.
  bool escapePressed();
  // Undo, Redo or opening put another picture in place: the mask starts again at its size.
  void pictureReplaced();

  bool isOpen() const;
  ManualBrushPanel* panel() const;
  // A finished stroke waits for the run that holds the document (a final run, a script) to end.
  bool strokeWaiting() const { return waitTimer_.isActive(); }
  KeptBrush kept;

private:
  void applyStroke();
  void startStroke();
  void strokeEnded(const engine::TaskEnd& end, const gfx::ImageRef& made);
  void reinitialize();

  DocumentHost& host_;
  WorkspaceView& workspace_;
  QPointer<ManualBrushPanel> panel_;
  QTimer waitTimer_;  // retries a waiting stroke
};

}  // namespace app
