// One document at work: its pictures, the options runs read, the run state, and the observer that
// shows what runs report. The window owns one; runs are started on it and report back to it. No Qt here.
#pragma once
#include <cstdint>

#include "engine/document.h"
#include "engine/run_observer.h"
#include "engine/run_options.h"
#include "engine/run_state.h"
#include "gfx/image.h"
#include "rtl/main_thread.h"

namespace engine {

class Session {
public:
  explicit Session(RunObserver& observer) : observer_(&observer) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Document document;
  RunOptions options;
  RunState run;

  RunObserver& observer() const { return *observer_; }

  // Hides or advances the progress display; callable from any thread. A value outside 0..100 hides it.
  void updateProgress(double value);
  // Main thread: a partial picture of a final run becomes the shown result (unless the manual brush
  // is open), and the progress display advances when `percent` is 0..100.
  void showPartialResult(const gfx::ImageRef& image, double percent);

  // Calls bound to this session are dropped once it is gone.
  const rtl::CallOwner& callOwner() const { return owner_; }

private:
  RunObserver* observer_;
  rtl::CallOwner owner_;  // last: pending calls are dropped before the rest goes
};

}  // namespace engine
