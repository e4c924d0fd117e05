#include "rtl/task_thread.h"

#include <immintrin.h>

#include <utility>

namespace rtl {

// The flags are set before the other side's sleep flag is read, and the sleeper sets its flag before
// it reads the other's, all in one order (sequentially consistent): either the sleeper sees the
// change and does not sleep, or the other side sees it asleep and wakes it under the lock.

TaskThread::TaskThread() : thread_([this] { loop(); }) {}

TaskThread::~TaskThread() {
  try {
    wait();
  } catch (...) {  // the owner is gone already; nobody is left to tell
  }
  stop_.store(true);
  {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
  thread_.join();
}

void TaskThread::start(std::function<void()> task) {
  task_ = std::move(task);
  running_.store(true);
  if (threadSleeps_.load()) {
    std::lock_guard lock(mutex_);
    wake_.notify_one();
  }
}

void TaskThread::wait() {
  for (int i = 0; i < kSpins && running_.load(std::memory_order_acquire); ++i) _mm_pause();
  if (running_.load(std::memory_order_acquire)) {
    std::unique_lock lock(mutex_);
    callerSleeps_.store(true);
    done_.wait(lock, [&] { return !running_.load(); });
    callerSleeps_.store(false);
  }
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TaskThread::loop() {
  for (;;) {
    for (int i = 0; i < kSpins && !running_.load(std::memory_order_acquire) && !stop_.load(); ++i) _mm_pause();
    if (!running_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      threadSleeps_.store(true);
      wake_.wait(lock, [&] { return running_.load() || stop_.load(); });
      threadSleeps_.store(false);
      if (!running_.load()) return;  // stopped
    }
    try {
      task_();
    } catch (...) {
      error_ = std::current_exception();
    }
    task_ = nullptr;  // what the task holds goes now, not at the next handoff
    running_.store(false);
    if (callerSleeps_.load()) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

}  // namespace rtl
