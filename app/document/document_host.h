// What the main window's panels and commands need of the main window, so that each can be built and
// tested without the whole window.
#pragma once
#include <QString>

#include "app/effects_panel/effect_catalogue.h"
#include "app/effects_panel/preview_viewport.h"
#include "effects/effect_table.h"
#include "engine/session.h"

class QWidget;

namespace app {

// How the document's pictures were replaced: the view settles differently for each.
enum class ReplacedBy { File, BuiltIn, Paste };

class DocumentHost {
public:
  virtual ~DocumentHost() = default;

  // The document (result and source pictures, history), the options runs read and the run state.
  virtual engine::Session& session() = 0;
  // The crop of the source picture the preview box shows.
  virtual PreviewViewport& previewViewport() = 0;
  // Every effect's slider captions and values.
  virtual SliderTable& params() = 0;
  // The effects the lists offer and scripts name by number: the program's own; a test's host hands in
  // its own routines.
  virtual effects::EffectTable effectTable() const { return effects::allEffects(); }
  // The effect chosen in the lists (watercolor at start); null for none.
  virtual const engine::EffectDescriptor* selectedEffect() const = 0;
  virtual void setSelectedEffect(const engine::EffectDescriptor* effect) = 0;
  // Full path of the file the source picture came from; empty after paste or the built-in picture.
  virtual QString sourceFileName() const = 0;
  virtual void setSourceFileName(const QString& path) = 0;

  // Parent for dialogs and message boxes.
  virtual QWidget* dialogParent() = 0;
  // A message box with the text as it stands (callers translate).
  virtual void showMessage(const QString& text) = 0;
  // The pictures were replaced (open, paste, drop): settle and redraw the workspace, refresh the preview box.
  virtual void documentReplaced() = 0;
  // The same, told how; hosts that treat every way alike keep this.
  virtual void documentReplacedBy(ReplacedBy) { documentReplaced(); }
  // Undo or Redo put another history entry in place: re-centre (zoom kept) and redraw.
  virtual void historyStepped() {}
  // A finisher (a picture or brush-stroke frame, the automatic enhancement, a manual-brush stroke) made a
  // new pair of pictures: they become the document with one history step, and the window follows what
  // changed. Hosts without a window keep the document part.
  virtual void installFinished(const gfx::ImageRef& result, const gfx::ImageRef& source) {
    engine::Document& doc = session().document;
    doc.result = result;
    doc.source = source;
    doc.history.save(doc.result, doc.source);
  }
  // Asks for a preview of the selected effect after the usual pause.
  virtual void requestPreview() = 0;
  // Starts a preview of the selected effect with the sliders as they stand, now.
  virtual void previewNow() {}
  // Turns the before/after split off (opening a picture starts without it).
  virtual void switchSplitViewOff() {}
  // A tool panel is open over the window: it holds the document until it closes.
  virtual bool toolPanelOpen() const { return false; }
};

}  // namespace app
