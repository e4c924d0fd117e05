/*
 * Runs functions on detached threads and keeps one process-wide count of those still going.
 * startThread counts a thread in before it exists and the thread counts itself out as its last
 * step, which is what waitForThreads waits on. Exceptions that escape a function pass through
 * reportError to a handler shared under its own mutex.
 */
#include "threads.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "main_thread.h"

namespace rtl {
namespace {

WorkCount& liveThreads() {
  static WorkCount* const kCount = new WorkCount;
  return *kCount;
}

std::mutex handlerMutex;
std::shared_ptr<const std::function<void(std::exception_ptr)>> errorHandler;

void reportError(std::exception_ptr e) {
  std::shared_ptr<const std::function<void(std::exception_ptr)>> h;
  {
    // Only the pointer is copied under the lock. The handler then runs unlocked, so it may call
    // setThreadErrorHandler itself, and a replaced handler stays alive until its call returns.
    std::lock_guard lock(handlerMutex);
    h = errorHandler;
  }
  if (h && *h) {
    // An exception leaving the handler would escape the thread and terminate the program, so it is
    // dropped.
    try {
      (*h)(std::move(e));
    } catch (...) {
    }
  }
}

void threadFinished() { liveThreads().done(); }

}  // namespace

void WorkCount::add() {
  std::lock_guard lock(mutex_);
  ++count_;
}

bool WorkCount::addBelow(size_t limit) {
  std::lock_guard lock(mutex_);
  // Test and increment share one lock: with limit 4 and 3 under way, two simultaneous callers get
  // one true and one false.
  if (count_ >= limit) return false;
  ++count_;
  return true;
}

// Notifies under the lock: once a waiter sees zero it may go on to destroy what the work used.
void WorkCount::done() {
  std::lock_guard lock(mutex_);
  --count_;
  if (count_ == 0) none_.notify_all();
}

size_t WorkCount::now() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool WorkCount::waitForNone(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return none_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

void WorkCount::waitForNone() {
  std::unique_lock lock(mutex_);
  none_.wait(lock, [this] { return count_ == 0; });
}

namespace {
std::atomic<bool> threadStartsRefused{false};
}  // namespace

ThreadStartFault::ThreadStartFault() { threadStartsRefused.store(true); }
ThreadStartFault::~ThreadStartFault() { threadStartsRefused.store(false); }

bool startThread(std::function<void()> fn) {
  if (threadStartsRefused.load()) return false;
  // Counting first keeps a wait that follows at once from seeing zero too early; the catch below
  // takes it back.
  liveThreads().add();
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

size_t liveThreadCount() { return liveThreads().now(); }

bool waitForThreads(std::chrono::milliseconds timeout, bool pumpMainThread) {
  // Off the main thread the pump request is ignored and this simply blocks.
  if (pumpMainThread && isMainThread()) {
    return pumpMainThreadCallsFor(timeout, [] { return liveThreadCount() == 0; });
  }
  return liveThreads().waitForNone(timeout);
}

void setThreadErrorHandler(std::function<void(std::exception_ptr)> handler) {
  auto p = handler ? std::make_shared<const std::function<void(std::exception_ptr)>>(std::move(handler)) : nullptr;
  std::lock_guard lock(handlerMutex);
  errorHandler = std::move(p);
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value. The product is formed in 64 bits.
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

}  // namespace rtl
