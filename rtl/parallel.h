// Parallel loops over one shared worker arena (fixed sets of equal tasks may get one thread each, up to
// the cores); every body receives the job's context explicitly, because pool threads do not see the job
// thread's thread-locals.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace rtl {

// What a running job is: final run or preview, which preview generation, and its cancel flag.
struct JobContext {
  bool preview = false;
  uint64_t generation = 0;                                   // generation this preview was started for
  const std::atomic<uint64_t>* currentGeneration = nullptr;  // newest preview generation (previews only)
  const std::atomic<bool>* cancel = nullptr;                 // the user's cancel (final runs only)
  const std::atomic<bool>* abort = nullptr;                  // program-wide abort (shutdown)

  // A preview is stale once a newer one was asked for; a final run stops on the user's cancel.
  bool stopRequested() const {
    if (abort && abort->load(std::memory_order_relaxed)) return true;
    if (preview) return currentGeneration && currentGeneration->load(std::memory_order_relaxed) != generation;
    return cancel && cancel->load(std::memory_order_relaxed);
  }
};

// Number of workers in the shared arena: max(2, cores - 2), or what setWorkerCount chose.
int workerCount();
// Replaces the arena (tests and benchmarks use it for determinism and scaling). 0 = the default.
void setWorkerCount(int n);

// Calls body(ctx, lo, hi) on disjoint sub-ranges covering [begin, end) exactly once, in the shared arena.
// `grain` is the smallest range handed out. Returns when all bodies have finished; an exception thrown
// by a body is rethrown here.
void parallelFor(int begin, int end, int grain, const JobContext& ctx,
                 const std::function<void(const JobContext&, int, int)>& body);

// Calls task(ctx, i) once for every i in [0, count), for a fixed number of equal tasks whose split is part
// of the result (a search whose workers each follow their own random sequence): on the shared arena's
// fewer threads the last tasks would wait for a second round, so they get up to one thread each, at most
// one per core. With one worker (setWorkerCount(1)) they run in order on the caller's thread.
void parallelTasks(int count, const JobContext& ctx, const std::function<void(const JobContext&, int)>& task);

// For callers without a job (shared image operations, filters): an inert context. Under a StopScope of
// the calling thread whose flag is set, the remaining ranges are skipped and the call throws Stopped.
void parallelFor(int begin, int end, int grain, const std::function<void(int, int)>& body);

// Thrown by the context-free parallelFor when the calling thread's StopScope asks it to stop.
struct Stopped : std::exception {
  const char* what() const noexcept override { return "Stopped"; }
};

// While it lives, the context-free parallel loops started on this thread stop once `*stop` is set, so
// that a long shared image operation (scaling, blending, enhancing) called by a script ends soon after
// its cancel without taking a flag of its own. The picture the operation was making is then unfinished:
// the caller must drop it.
class StopScope {
public:
  explicit StopScope(const std::atomic<bool>* stop);
  // The same for a job: its loops stop once the job is asked to (a final run's cancel, a stale preview).
  explicit StopScope(const JobContext* job);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

  // What the calling thread's loops stop at: a flag, a job, or neither.
  struct Asked {
    const std::atomic<bool>* flag = nullptr;
    const JobContext* job = nullptr;
  };

private:
  Asked previous_;
};

}  // namespace rtl
