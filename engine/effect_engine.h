// Runs effects, each known by its descriptor: as jobs on their own thread (final runs and previews
// started from the window) or synchronously on the caller's thread (scripts, the manual brush); and
// any other work that writes the document as a task under the same busy claim.
#pragma once
#include <array>
#include <functional>
#include <optional>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "engine/run_state.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "rtl/message.h"
#include "rtl/threads.h"

namespace engine {

class Session;

// Why a final run or a task failed, mapped once from what its work threw: a picture, surface or table
// that could not be had (std::bad_alloc), an input that does not read (RunRefused, with its reason), a
// picture below the effect's smallest side or pixel count (NothingToDo), or a fault no rule names.
struct RunFailure {
  enum class Why { Unexpected, Refused, TooSmall, OutOfMemory };
  Why why = Why::Unexpected;
  std::optional<rtl::Message> refusal;  // Refused: the reason
};

// How a task from EffectEngine::startTask ended: its work returned, the user cancelled it (a cancel
// pressed any time before the hand-over on the main thread counts), or the work threw. A failed task
// carries why, and the engine has told the user by the time its finisher hears of it.
struct TaskEnd {
  enum class How { Done, Cancelled, Failed };
  How how = How::Done;
  RunFailure failure;  // Failed only

  bool done() const { return how == How::Done; }
  bool cancelled() const { return how == How::Cancelled; }
  bool failed() const { return how == How::Failed; }
};

// The part of the source picture a preview runs on, and the box it is drawn into.
struct PreviewCrop {
  int x = 0, y = 0, width = 0, height = 0;  // source pixels, inside the picture
  int viewWidth = 0, viewHeight = 0;        // the preview box in view pixels
};

class EffectEngine {
public:
  using Values = std::array<int, 5>;  // the five slider values, P1..P5

  static EffectEngine& instance();

  // Main thread: starts a final run of `effect` on the session's picture and returns at once: the token
  // of the run's busy claim, 0 when it did not start. `within` is the claim of a run it goes inside (a
  // batch's); without one, any other claim refuses it with the busy message. A run whose thread cannot
  // start says so (as a run out of memory does) and leaves everything as it was.
  uint64_t start(Session& session, const EffectDescriptor& effect, const Values& values, uint64_t within = 0);
  // Main thread: starts a preview of the crop of the session's source picture and returns at once.
  void startPreview(Session& session, const EffectDescriptor& effect, const Values& values, const PreviewCrop& crop);

  // Any thread: runs the routine on the calling thread; RunCancelled and other exceptions reach the caller.
  // Without a context the run is a final one cancelled by the session's cancel, or a current preview,
  // and reports to `session` (none: to nobody, with the default options).
  // False when there was nothing to run or the effect had nothing to do: `dest` is then as handed in.
  bool runNow(Session* session, const gfx::ImageRef& source, gfx::Surface& dest, const EffectDescriptor& effect,
              const Values& values, bool preview, const EffectContext* ctx = nullptr);
  // runNow for a final run that paints over `canvas` instead of the session's result (a manual-brush
  // stroke runs on a patch and paints over the same patch of the result; a script over its own
  // picture). The canvas travels in this run's context only, so a run elsewhere never sees it.
  bool runNowOver(Session* session, const gfx::ImageRef& canvas, const gfx::ImageRef& source, gfx::Surface& dest,
                  const EffectDescriptor& effect, const Values& values);

  // Main thread: takes the session's busy state for `claim`, under the engine's lock (inside the run
  // of `within` when given); while another run holds it, shows the busy message and returns 0. The
  // caller releases the state with the token it got.
  uint64_t claim(Session& session, const RunClaim& claim, uint64_t within = 0);

  // Main thread: runs `work` on a worker thread the way a final run goes: under the session's busy claim
  // `claim` (Apply, opening and closing wait for it; the busy message names it), stopped by the
  // session's cancel (Esc) at the reporter's checks, its progress on the progress display, what it
  // throws mapped as a final run's failure is. Once it is over, on the main thread and only while the
  // session exists, the busy state ends, the progress display hides, a failure is said as a final run's
  // is (named after the claim) and `finished` learns how it ended. False, with nothing run, when another run holds the
  // busy state (the busy message is shown) or no thread could be started (the claim's `notStarted` text is
  // shown, or else the out-of-memory message).
  bool startTask(Session& session, const RunClaim& claim, std::function<void(const RunReporter&)> work,
                 std::function<void(TaskEnd)> finished, uint64_t within = 0);

  // Jobs that have not yet called their routine skip it.
  void abortAll();

private:
  rtl::RecursiveLock lock_;  // guards the abort request and claims
  struct Job;
  struct Outcome;
  static void runJob(const std::shared_ptr<Job>& job);
  static Outcome outcomeOf(Job& job);
  // The failure an exception of a run or a task stands for; `error` is neither RunCancelled nor empty.
  static RunFailure failureOf(std::exception_ptr error);
  // Main thread: tells the user why the run of `claim` failed.
  static void sayFailure(Session& s, const RunClaim& claim, const RunFailure& failure);
  // Main thread: tells the user that the run of `claim` could not start its thread.
  static void sayNotStarted(Session& s, const RunClaim& claim);
  static Outcome produce(Job& job);
  static void prepareHandOver(Job& job, Outcome& outcome);
  static void finishJob(Job& job, Outcome& outcome);
  static void recordShown(Session& s);
  uint64_t startJob(Session& session, const EffectDescriptor& effect, const Values& values, const PreviewCrop* crop,
                    uint64_t within);
  // Main thread: the options, canvas and brush sheet a run of `effect` uses, as they stand now.
  static EffectInputs captureInputs(const Session* session, const EffectDescriptor& effect);
  // runNow, with the canvas to paint over when one is given.
  bool runWith(Session* session, const gfx::ImageRef* canvas, const gfx::ImageRef& source, gfx::Surface& dest,
               const EffectDescriptor& effect, const Values& values, bool preview, const EffectContext* ctx);

  bool abortAllRequested_ = false;  // guarded by lock_
};

// The claim of a final run of `effect`, named after it.
RunClaim effectClaim(const EffectDescriptor& effect);

// The message a refused final run shows while another one is in progress.
std::string busyMessage(const std::string& runningEffectName);
// The message a final run shows when memory ran out; the picture is left as it was.
std::string outOfMemoryMessage(const std::string& effectName);
// The message a final run shows on a picture smaller than its effect works on (`minSide` a side).
std::string tooSmallMessage(const std::string& effectName, int minSide);
// The same for an effect that counts the picture's pixels (`minArea` of them).
std::string tooFewPixelsMessage(const std::string& effectName, int minArea);
// What a final run that failed in a way no other message names says.
std::string unexpectedFaultMessage(const std::string& effectName);

}  // namespace engine
