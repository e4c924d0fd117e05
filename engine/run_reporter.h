// The one channel from an effect routine back to its run: whether the run is over, how far it got, and
// partial pictures. The engine builds it; routines only call it. Ending a run (hiding the progress
// display, releasing the busy state, keeping the last shown picture on a cancel) is the engine's job.
#pragma once
#include <memory>

#include "gfx/image.h"
#include "gfx/surface.h"

namespace engine {

struct EffectContext;

class RunReporter {
public:
  RunReporter() = default;
  explicit RunReporter(const EffectContext& ctx);

  // A preview is over once a newer one was asked for; a final run once the user cancelled.
  bool cancelled() const;
  // Leaves the routine by RunCancelled when the run is over. (A run the engine started hides its progress
  // display in its one main-thread ending, with the end of its busy state.)
  void checkpoint() const;
  // How far a final run got (0..100; a fraction moves the display within a long percent), at most one
  // post per 50 ms (values outside 1..100 always go); previews only check for their end, though their
  // reports take the throttle's turn as well.
  void progress(double percent) const;
  // progress() for work that has no cancel: the display advances whatever the user cancelled meanwhile,
  // and the call never leaves.
  void progressWithoutCancel(double percent) const;
  // A copy of `picture` to show, made in bands of rows on the run's workers: a fresh copy of a large
  // photo waits on the system for its memory, over a tenth of a second on one thread. Leaves by
  // RunCancelled when the run ended meanwhile; nullptr when memory is short.
  gfx::ImageRef snapshot(const gfx::Surface& picture) const;
  // A partial picture with how far the run got: a preview's goes to the preview box (at most one per
  // 120 ms), a final run's becomes the shown result (the manual brush aside) and advances the progress
  // display when `percent` is 0..100. A final run leaves by RunCancelled once cancelled; a stale preview
  // returns without showing anything.
  void showPartial(const gfx::Surface& picture, double percent) const;
  void showPartial(const gfx::ImageRef& picture, double percent) const;
  // Whether a final run should make its next partial picture now, for routines that make one on a timer:
  // not while an earlier one still waits for the main thread, nor, after one that took a while to make,
  // before nine times as long has passed, so that on a loaded machine making pictures stays a tenth of
  // the run. When the answer is yes, the time until the next showPartial counts as that picture's cost.
  // False for a preview (the preview box keeps its own pace) and where nobody looks.
  bool partialDue() const;
  // One step of a routine done, the call routines report their steps by: a preview shows `picture` so
  // far, a final run advances its progress display (its partial pictures, where it shows any, go through
  // showPartial); either way the run leaves by RunCancelled here once it is over, a stale preview too.
  void step(const gfx::Surface& picture, double percent) const;
  // A step with no picture to show: a final run advances its progress display, a preview only checks
  // for its end. Unlike progress(), it leaves the report throttle alone in a preview, so that the
  // preview's next picture is not held back.
  void step(double percent) const;

  // Engine only: the run's routine returned. A run of the engine's own leaves by RunCancelled if it was
  // cancelled meanwhile, and the engine's ending does the rest; a run outside one sends its last partial
  // report, and the displays learn the run is done.
  void finish(const gfx::Surface* picture) const;
  // Engine only: a run that failed puts back the picture its partial pictures replaced, unless the
  // shown result changed since.
  void withdrawPartial() const;

private:
  struct Shown;  // what the partial pictures replaced, and their pace
  void showResult(gfx::ImageRef picture, double percent) const;

  const EffectContext* ctx_ = nullptr;
  std::shared_ptr<Shown> shown_;
};

}  // namespace engine
