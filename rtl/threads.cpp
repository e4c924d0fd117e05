#include "threads.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "main_thread.h"

namespace rtl {
namespace {

// Never destroyed: a thread may still be counting itself out while the program's statics go.
struct Count {
  std::mutex mutex;
  std::condition_variable cv;
  size_t live = 0;
};
Count& count() {
  static Count* const kCount = new Count;
  return *kCount;
}

std::mutex handlerMutex;
std::shared_ptr<const std::function<void(std::exception_ptr)>> errorHandler;

void reportError(std::exception_ptr e) {
  std::shared_ptr<const std::function<void(std::exception_ptr)>> h;
  {
    std::lock_guard lock(handlerMutex);
    h = errorHandler;
  }
  if (h && *h) {
    try {
      (*h)(std::move(e));
    } catch (...) {
    }
  }
}

void threadFinished() {
  Count& c = count();
  std::lock_guard lock(c.mutex);
  --c.live;
  c.cv.notify_all();
}

}  // namespace

bool startThread(std::function<void()> fn) {
  {
    std::lock_guard lock(count().mutex);
    ++count().live;
  }
  try {
    std::thread([fn = std::move(fn)]() mutable {
      try {
        fn();
      } catch (...) {
        reportError(std::current_exception());
      }
      // The function's captures die before the thread counts as finished, so a shutdown wait
      // that returns true has really seen them released.
      fn = nullptr;
      threadFinished();
    }).detach();
  } catch (const std::system_error&) {
    threadFinished();
    return false;
  }
  return true;
}

size_t liveThreadCount() {
  std::lock_guard lock(count().mutex);
  return count().live;
}

bool waitForThreads(std::chrono::milliseconds timeout, bool pumpMainThread) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (pumpMainThread && isMainThread()) {
    return pumpMainThreadCallsFor(timeout, [] { return liveThreadCount() == 0; });
  }
  Count& c = count();
  std::unique_lock lock(c.mutex);
  return c.cv.wait_until(lock, deadline, [&c] { return c.live == 0; });
}

void setThreadErrorHandler(std::function<void(std::exception_ptr)> handler) {
  auto p = handler ? std::make_shared<const std::function<void(std::exception_ptr)>>(std::move(handler)) : nullptr;
  std::lock_guard lock(handlerMutex);
  errorHandler = std::move(p);
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

}  // namespace rtl
