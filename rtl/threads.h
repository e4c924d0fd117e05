// Self-freeing worker threads with a process-wide count for shutdown, and a recursive lock.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

namespace rtl {

// A count of pieces of work under way, which a caller can wait to see reach zero. Work running on
// detached threads counts itself out last, possibly while the program's statics go: make such a count
// once with new and never destroy it.
class WorkCount {
public:
  void add();
  // Adds one unless `limit` are under way already; false then.
  bool addBelow(size_t limit);
  void done();
  size_t now() const;
  // True once none is under way, false when `timeout` passed first.
  bool waitForNone(std::chrono::milliseconds timeout);
  void waitForNone();

private:
  mutable std::mutex mutex_;
  std::condition_variable none_;
  size_t count_ = 0;
};

// Starts fn on a new detached thread that frees itself when fn returns. An exception escaping fn
// is caught there and handed to the thread error handler (never terminates the program).
// Returns false if the system could not create the thread (fn is then not run).
bool startThread(std::function<void()> fn);

// While one lives, startThread starts nothing and returns false, as when the system has no thread to
// give (tests of that path).
class ThreadStartFault {
public:
  ThreadStartFault();
  ~ThreadStartFault();
  ThreadStartFault(const ThreadStartFault&) = delete;
  ThreadStartFault& operator=(const ThreadStartFault&) = delete;
};

// Threads started by startThread that have not finished yet.
size_t liveThreadCount();

// Waits until every thread from startThread has finished, at most `timeout`. With pumpMainThread
// (on the main thread) it keeps running main-thread calls meanwhile, so that workers blocked in
// Synchronize can finish. Returns true when none is left.
bool waitForThreads(std::chrono::milliseconds timeout, bool pumpMainThread);

// Receives exceptions that escaped a thread's function, on that thread. Empty = drop them.
void setThreadErrorHandler(std::function<void(std::exception_ptr)> handler);

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t physicalMemoryBytes();

// A mutex the owning thread may lock again; works with std::lock_guard and std::unique_lock.
class RecursiveLock {
public:
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

private:
  std::recursive_mutex m_;
};

}  // namespace rtl
