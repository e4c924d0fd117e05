// Whether a run is going on and what it should know while it works: the flags runs test, the busy
// claim of final runs, and the window's state that ends or holds back runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace engine {

// The flags runs test while they work. They live apart from the window, so a worker that outlives
// a closing window still reads valid memory.
struct RunFlags {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> previewGeneration{0};
  std::atomic<int> progressPercent{0};
};

class RunState {
  std::shared_ptr<RunFlags> flags_ = std::make_shared<RunFlags>();  // first: the references below use it

public:
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  std::atomic<bool>& cancel = flags_->cancel;                            // the user's cancel of a final run or script
  std::atomic<uint64_t>& previewGeneration = flags_->previewGeneration;  // a preview of another generation is stale
  std::atomic<int>& progressPercent = flags_->progressPercent;
  const std::shared_ptr<RunFlags>& flags() const { return flags_; }

  // Busy state: the number of the final run in progress, -1 when idle. Only the run that claimed it
  // may release it, through the token it got from the claim.
  int currentEffect() const { return runningEffect_.load(); }
  bool effectRunning() const { return runningEffect_.load() != -1; }
  uint64_t claimBusy(int effectNumber);  // 0 when another run holds it
  bool releaseBusy(uint64_t token);      // no effect (false) unless token is the holder's

  bool closeRequested = false;       // the window closes once the final run is over
  bool scriptRunning = false;        // a script runs effects; the progress display is its own
  bool batchRunning = false;         // a batch works through its files: the document is the batch's
  bool destroying = false;           // set when the window has started to close for good
  bool manualBrushOpen = false;      // the manual-brush panel is open
  bool manualBrushApplying = false;  // a manual-brush stroke is being applied; the history must hold still
  bool frameApplying = false;        // a frame is being composed around both pictures
  bool autoEnhanceRunning = false;   // automatic enhancement works on the result

  // A run that will write the document when it ends: commands that replace or rewrite it must wait.
  bool documentWriting() const {
    return effectRunning() || scriptRunning || batchRunning || manualBrushApplying || frameApplying ||
           autoEnhanceRunning;
  }

private:
  std::atomic<int> runningEffect_{-1};
  std::atomic<uint64_t> busyToken_{0};
  std::mutex busyMutex_;
};

}  // namespace engine
