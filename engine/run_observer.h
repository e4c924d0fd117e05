// What runs report to the window that shows them. Called on the main thread only, through the
// session's call owner, so nothing reaches a window that is gone.
#pragma once
#include <string>

#include "engine/run_state.h"
#include "gfx/image.h"

namespace engine {

class RunObserver {
public:
  virtual ~RunObserver() = default;

  // The progress display shows `percent` (0..100; whole percents are shown, a fraction moves the bar), or
  // is hidden.
  virtual void progressShown(double /*percent*/) {}
  virtual void progressHidden() {}
  // The document's result picture changed (a partial or final result, an undo of a run).
  virtual void resultChanged() {}
  // The result picture changed its size: fit it into the view and centre it.
  virtual void resultResized() {}
  virtual void message(const std::string& /*text*/) {}
  // A picture for the preview box with its percentage label (1..100 shown, others hidden).
  virtual void previewPicture(const gfx::ImageRef& /*snapshot*/, int /*percent*/) {}
  // A finished preview, to be drawn stretched over a viewW x viewH box on white.
  virtual void previewReady(const gfx::ImageRef& /*result*/, int /*viewW*/, int /*viewH*/) {}
  // The newest preview is over, however it ended: its progress display goes.
  virtual void previewEnded() {}
  // The name messages give a run: an effect's name, or the name of the claim's kind, in the user's language.
  virtual std::string runName(const RunClaim& claim) { return claim.name; }
  // The run that held back closing is over: the window closes now.
  virtual void closeNow() {}
};

}  // namespace engine
