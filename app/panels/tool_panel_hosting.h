// The hosts of the tool panels: they open the frame, paper-texture and colour-table panels over the
// window (one at a time, in the panel host), take the panels' answers into the document, and keep what
// the panels remember from one opening to the next.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/document/document_host.h"
#include "app/panels/frame/frame_panel.h"
#include "app/panels/texture/texture_panel.h"
#include "effects/painting/brushstroke_frame.h"
#include "engine/frame_composition.h"
#include "gfx/image.h"
#include "gfx/types.h"

namespace engine {
struct TaskEnd;
}

namespace app {

// The name the busy message gives a frame being composed around both pictures.
inline constexpr const char* kAddFrameName = "Add a frame";

class PanelHost;

class ToolPanelHosting : public QObject {
  Q_OBJECT
public:
  ToolPanelHosting(DocumentHost& host, PanelHost& panels);

  // --- Opening (the tool list's entries and the "Select LUT..." button) ---
  // Each refuses without a word while a panel is open, while a run writes the document, or without a
  // result picture.
  void showTexturePanel();
  void showFramePanel();
  void showLutPanel();

  // --- The panels' answers ---
  // The texture panel's "Apply texture": the texture's relief laid over the result as one undo step.
  void textureSelected(const gfx::ImageRef& texture, int strength, float scale);
  // The frame panel's "Apply frame": the frame becomes the current one and the composition is queued.
  void frameSelected(const gfx::ImageRef& frame, int margin, gfx::Color color);
  // The colour-table panel's "Select".
  void lutApplied(const std::string& name, const std::vector<uint8_t>& data, const std::string& filePath);

  // ---- combine: `blend` over the result (the source picture, or a gallery picture dropped on the
  // workspace). Says why without a result or a blend picture.
  void showCombinePanel(const gfx::ImageRef& blend);

  // The panel host closed a panel: what the colour-table panel put away comes back.
  void panelClosed();
  // The manual brush makes way for the colour-table panel: closes it and says whether it was open.
  std::function<bool()> putAwayManualBrush;
  std::function<void()> reopenManualBrush;
  // The same for the script editor window: hidden while the panel is open, shown again after.
  std::function<bool()> putAwayScriptEditor;
  std::function<void()> reopenScriptEditor;
  // A colour table was chosen in its panel.
  std::function<void()> onLutChanged;

  KeptFrameChoice keptFrame;
  KeptTextureChoice keptTexture;

  // ---- frames
  // Frames the document's two pictures around the current frame as a task (busy claim, Esc, a failure
  // said by the engine), then installs both as one history step and closes the overlay; on any other
  // ending only closes it. The frame host queues it.
  void applySelectedFrame(int margin, gfx::Color color);
  // What the frame's task runs to frame the document's two pictures; replaceable (tests hold it or let
  // it fail).
  std::function<engine::FramedPictures(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                       const gfx::ImageRef& frame, int margin, gfx::Color color)>
      frameComposer = engine::frameResultAndSource;
  // Frames the result with brush strokes and the source with the plain border, as a task with progress,
  // and installs both as one history step; a border too wide for the picture is refused. The composition
  // has no cancel: Esc meanwhile leaves it to finish.
  void addBrushstrokesFrame(gfx::Color color, int width, int brushSize);
  // What the brush-stroke frame's task runs; replaceable (tests hold it).
  std::function<effects::FramedByStrokes(const gfx::ImageRef& result, const gfx::ImageRef& source,
                                         const gfx::ImageRef& atlas, gfx::Color color, int width, int brushSize,
                                         const engine::RunReporter& report)>
      strokeFramer = effects::frameWithBrushstrokes;
  // ---- end of frames

private:
  bool mayOpen();
  // Main thread: the frame's task is over; installs the framed pictures when it was done.
  void frameComposed(const engine::TaskEnd& end, const engine::FramedPictures& framed);

  DocumentHost& host_;
  PanelHost& panels_;
  bool reopenBrushAfterLut_ = false;
  bool reopenEditorAfterLut_ = false;
};

}  // namespace app
