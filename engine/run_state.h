// Whether a run is going on and what it should know while it works: the flags runs test, the busy
// claim of the runs that write the document, and the window's state that ends or holds back runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

struct EffectDescriptor;

// The flags runs test while they work. They live apart from the window, so a worker that outlives
// a closing window still reads valid memory.
struct RunFlags {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> previewGeneration{0};
  std::atomic<int> progressPercent{0};
};

// What holds the document: every run that will write it when it ends.
enum class RunKind { Effect, Script, Batch, BrushLoad, Frame, ManualBrushStroke, AutoEnhance, Open };

// A run's claim of the busy state: its kind and the name the busy message gives it.
struct RunClaim {
  RunKind kind = RunKind::Effect;
  const char* name = "";                     // an English translation key
  const EffectDescriptor* effect = nullptr;  // the effect a final run or a stroke applies
  // What is said when the run's thread cannot start (an English translation key); none: the message of a
  // run out of memory.
  const char* notStarted = nullptr;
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

  // Busy state: one claim at a time, and the runs its holder starts inside it (a batch's reads and
  // effect runs). Only the run that claimed may release, through the token it got.
  bool busy() const { return busy_.load(); }
  // The document is being written exactly while a claim is held: commands that replace or rewrite it wait.
  bool documentWriting() const { return busy(); }
  // The outermost claim, the one the busy message names; none when idle.
  std::optional<RunClaim> holder() const;
  // Whether a claim of this kind is held, outermost or inside another.
  bool holds(RunKind kind) const;
  // Whether the claim of this token is still held.
  bool holds(uint64_t token) const;
  // 0 when refused: another claim is held, unless `within` is the token of the innermost one.
  uint64_t claim(const RunClaim& claim, uint64_t within = 0);
  bool release(uint64_t token);  // no effect (false) unless `token` is held

  bool closeRequested = false;   // the window closes once the final run is over
  bool destroying = false;       // set when the window has started to close for good
  bool manualBrushOpen = false;  // the manual-brush panel is open
  int previewsRunning = 0;       // preview runs started and not yet handed over

private:
  struct Held {
    RunClaim claim;
    uint64_t token;
  };
  mutable std::mutex mutex_;
  std::vector<Held> held_;  // outermost first; guarded by mutex_
  std::atomic<bool> busy_{false};
};

}  // namespace engine
