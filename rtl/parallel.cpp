#include "parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace rtl {
namespace {

int defaultWorkers() {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(2, cores - 2);
}

std::mutex arenaMutex;
std::shared_ptr<tbb::task_arena> arenaPtr;
int arenaWorkers = 0;

std::shared_ptr<tbb::task_arena> arena() {
  std::lock_guard lock(arenaMutex);
  if (!arenaPtr) {
    arenaWorkers = defaultWorkers();
    arenaPtr = std::make_shared<tbb::task_arena>(arenaWorkers);
  }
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
  arenaWorkers = n > 0 ? n : defaultWorkers();
  arenaPtr = std::make_shared<tbb::task_arena>(arenaWorkers);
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
  a->execute([&] {
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, size_t(grain)),
                      [&](const tbb::blocked_range<int>& r) { body(ctx, r.begin(), r.end()); });
  });
}

void parallelFor(int begin, int end, int grain, const std::function<void(int, int)>& body) {
  static const JobContext inert{};
  parallelFor(begin, end, grain, inert, [&](const JobContext&, int lo, int hi) { body(lo, hi); });
}

}  // namespace rtl
