#include "parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace rtl {
namespace {

// The pool orders the caller's work before a loop's bodies and the bodies before the loop returns,
// inside a library the thread checker cannot see. Under the checker these hand-overs repeat that
// order where it can see it, so that it judges only the bodies' own sharing: callers release to
// bodies at the start, bodies release to callers at the end, never bodies to bodies.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void checkerAcquire(void* token) { __tsan_acquire(token); }
inline void checkerRelease(void* token) { __tsan_release(token); }
#else
inline void checkerAcquire(void*) {}
inline void checkerRelease(void*) {}
#endif
char loopStart, loopEnd;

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
  checkerRelease(&loopStart);
  a->execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, size_t(grain)), [&](const tbb::blocked_range<int>& r) {
      checkerAcquire(&loopStart);
      body(ctx, r.begin(), r.end());
      checkerRelease(&loopEnd);
    });
  });
  checkerAcquire(&loopEnd);
}

void parallelFor(int begin, int end, int grain, const std::function<void(int, int)>& body) {
  static const JobContext kInert{};
  parallelFor(begin, end, grain, kInert, [&](const JobContext&, int lo, int hi) { body(lo, hi); });
}

}  // namespace rtl
