// Runs effects by number: as jobs on their own thread (final runs and previews started from the
// window) or synchronously on the caller's thread (scripts, the manual brush).
#pragma once
#include <array>
#include <map>
#include <mutex>

#include "engine/effect_context.h"
#include "engine/effect_descriptor.h"
#include "gfx/image.h"
#include "gfx/surface.h"
#include "rtl/threads.h"

namespace engine {

class MainWindowCore;

class EffectEngine {
public:
  static EffectEngine& instance();

  // The dispatch table; the effect library registers its descriptors at start-up. A descriptor must
  // outlive the engine (they are constants).
  void registerEffect(const EffectDescriptor& descriptor);
  const EffectDescriptor* descriptorFor(int number) const;
  EffectRoutine routineFor(int number) const;
  // The slider values a routine of `number` is handed: clamped to the sliders' ranges when its
  // descriptor asks for it, else as given.
  std::array<int, 5> sliderValuesFor(int number, const std::array<int, 5>& values) const;

  // Main thread: starts a final run or a preview of the window's picture and returns at once.
  void ProcessEffect(int effectNumber, int P1, int P2, int P3, int P4, int P5, bool preview);

  // Any thread: runs the routine on the calling thread; RunCancelled and other exceptions reach the caller.
  // Without a context the run is a final one cancelled by the window's Cancel, or a current preview.
  // False when there was nothing to run or the effect had nothing to do: `dest` is then as handed in.
  bool ProcessEffectOnSurface(const gfx::ImageRef& source, gfx::Surface& dest, int effectNumber, int P1, int P2,
                              int P3, int P4, int P5, bool preview, const EffectContext* ctx = nullptr);

  // Main thread: takes the window's busy state for a final run of `effectNumber`, under the engine's
  // lock; while another run holds it, shows the busy message and returns 0. The caller releases the
  // state with the token it got.
  uint64_t claimFinalRun(MainWindowCore& window, int effectNumber);

  // Jobs that have not yet called their routine skip it.
  void AbortAllEffects();

  // The override canvas of the manual brush, set around one synchronous call.
  void setCanvasOverrideImage(gfx::ImageRef img);
  gfx::ImageRef canvasOverrideImage() const;

  rtl::RecursiveLock EffectLock;

private:
  struct Job;
  static void runJob(std::shared_ptr<Job> job);
  EffectInputs captureInputs(int effectNumber) const;

  mutable std::mutex tableMutex_;
  std::map<int, const EffectDescriptor*> table_;
  bool AbortAllRequested = false;  // guarded by EffectLock
  gfx::ImageRef CanvasOverrideImage;  // guarded by EffectLock
};

// The message a refused final run shows while another one is in progress.
std::string busyMessage(const std::string& runningEffectName);
// The message a final run shows when memory ran out; the picture is left as it was.
std::string outOfMemoryMessage(const std::string& effectName);

}  // namespace engine
