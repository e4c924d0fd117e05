#include "parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace rtl {
namespace {

// The pool (its library and the templates of its headers alike) is kept out of the thread checker's
// sight: this file is built without the checker, so that it never judges half of the pool's own
// bookkeeping. What the pool guarantees is repeated here where the checker sees it: the caller's
// work happens before the loop's bodies, and every body before the loop returns. The hand-overs use
// addresses of this call only, so that two loops running at once (a preview and a final run) never
// order each other's bodies and their races stay visible.
#if defined(PV_THREAD_CHECKER)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
class LoopHandOver {
public:
  void callerStarts() { __tsan_release(&tokens_->start); }
  void bodyStarts() { __tsan_acquire(&tokens_->start); }
  void bodyEnds() { __tsan_release(&tokens_->end); }
  void callerEnds() { __tsan_acquire(&tokens_->end); }

private:
  // On the heap, freed at the end of the call: the checker forgets what was handed over through it.
  struct Tokens {
    char start, end;
  };
  std::unique_ptr<Tokens> tokens_ = std::make_unique<Tokens>();
};

// The pool's library also calls the checker's interceptors (memcmp, delete) on memory only it hands
// over: those calls are not judged, in every program that runs loops, without options.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libtbb.so\n"; }
#else
struct LoopHandOver {
  void callerStarts() {}
  void bodyStarts() {}
  void bodyEnds() {}
  void callerEnds() {}
};
#endif

// The cores this process may run on (the affinity mask counts, not the machine's total).
int availableCores() { return std::max(1, tbb::info::default_concurrency()); }

int defaultWorkers() { return std::max(2, availableCores() - 2); }

std::mutex arenaMutex;
std::shared_ptr<tbb::task_arena> arenaPtr;
std::unique_ptr<tbb::global_control> raisedLimit;
int arenaWorkers = 0;

// Call with arenaMutex held.
void makeArena(int workers) {
  arenaWorkers = workers;
  // More threads than cores is refused, with a warning on stderr, unless the limit is raised first.
  if (workers > availableCores())
    raisedLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, size_t(workers));
  arenaPtr = std::make_shared<tbb::task_arena>(workers);
  if (workers <= availableCores()) raisedLimit.reset();
}

std::shared_ptr<tbb::task_arena> arena() {
  std::lock_guard lock(arenaMutex);
  if (!arenaPtr) makeArena(defaultWorkers());
  return arenaPtr;
}

// Arenas of exactly `threads` threads for loops of a fixed number of equal pieces, made once per size.
std::shared_ptr<tbb::task_arena> arenaOfWidth(int threads) {
  static std::mutex mutex;
  static std::vector<std::shared_ptr<tbb::task_arena>> made;
  std::lock_guard lock(mutex);
  if (made.size() <= size_t(threads)) made.resize(size_t(threads) + 1);
  auto& a = made[size_t(threads)];
  if (!a) a = std::make_shared<tbb::task_arena>(threads);
  return a;
}

// `oneEach` splits the range down to single indices, so that every one can go to its own thread.
void runInArena(tbb::task_arena& a, int begin, int end, int grain, const JobContext& ctx,
                const std::function<void(const JobContext&, int, int)>& body, bool oneEach = false) {
  LoopHandOver handOver;
  handOver.callerStarts();
  // Also when a body's exception comes back through the pool: the caller then frees what it made.
  struct CallerEndsOnExit {
    LoopHandOver& h;
    ~CallerEndsOnExit() { h.callerEnds(); }
  } callerEndsOnExit{handOver};
  std::atomic<bool> bodyThrew{false};
  try {
    a.execute([&] {
      const auto piece = [&](const tbb::blocked_range<int>& r) {
        handOver.bodyStarts();
        // Also when the body throws: the caller reads what it left behind.
        struct EndsOnExit {
          LoopHandOver& h;
          ~EndsOnExit() { h.bodyEnds(); }
        } endsOnExit{handOver};
        try {
          body(ctx, r.begin(), r.end());
        } catch (...) {
          bodyThrew = true;
          throw;
        }
      };
      if (oneEach) tbb::parallel_for(tbb::blocked_range<int>(begin, end, 1), piece, tbb::simple_partitioner());
      else tbb::parallel_for(tbb::blocked_range<int>(begin, end, size_t(grain)), piece);
    });
  } catch (...) {
    // What the pool throws of its own is a worker thread it could not start, for want of memory; the
    // callers then say so as they say every other shortage. A body's exception goes on as it was.
    if (!bodyThrew.load()) throw std::bad_alloc();
    throw;
  }
}

}  // namespace

int workerCount() {
  arena();
  std::lock_guard lock(arenaMutex);
  return arenaWorkers;
}

void setWorkerCount(int n) {
  std::lock_guard lock(arenaMutex);
  makeArena(n > 0 ? n : defaultWorkers());
}

void parallelFor(int begin, int end, int grain, const JobContext& ctx,
                 const std::function<void(const JobContext&, int, int)>& body) {
  if (end <= begin) return;
  grain = std::max(1, grain);
  auto a = arena();
  if (int64_t(end) - begin <= grain) {  // 64-bit: end - begin may not fit in an int
    body(ctx, begin, end);
    return;
  }
  runInArena(*a, begin, end, grain, ctx, body);
}

void parallelTasks(int count, const JobContext& ctx, const std::function<void(const JobContext&, int)>& task) {
  const auto each = [&](const JobContext& c, int lo, int hi) {
    for (int i = lo; i < hi; ++i) task(c, i);
  };
  const int pool = workerCount();
  if (count <= 1 || pool <= 1) {
    each(ctx, 0, std::max(count, 0));
    return;
  }
  // Never more threads than cores, nor fewer than the shared arena has.
  const int threads = std::max(pool, std::min(count, availableCores()));
  runInArena(threads == pool ? *arena() : *arenaOfWidth(threads), 0, count, 1, ctx, each, true);
}

namespace {
thread_local StopScope::Asked callerStop;
}  // namespace

StopScope::StopScope(const std::atomic<bool>* stop) : previous_(callerStop) { callerStop = {stop, nullptr}; }

StopScope::StopScope(const JobContext* job) : previous_(callerStop) { callerStop = {nullptr, job}; }

StopScope::~StopScope() { callerStop = previous_; }

void parallelFor(int begin, int end, int grain, const std::function<void(int, int)>& body) {
  static const JobContext kInert{};
  const StopScope::Asked asked = callerStop;
  const auto stopped = [asked] {
    return (asked.flag && asked.flag->load(std::memory_order_relaxed)) || (asked.job && asked.job->stopRequested());
  };
  if (stopped()) throw Stopped();
  parallelFor(begin, end, grain, kInert, [&](const JobContext&, int lo, int hi) {
    if (!stopped()) body(lo, hi);
  });
  if (stopped()) throw Stopped();
}

}  // namespace rtl
