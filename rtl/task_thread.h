// One thread that runs the tasks a job's thread hands it, one at a time, while the job's thread goes on
// with its own work: laying strokes behind the search for the next ones.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace rtl {

class TaskThread {
public:
  TaskThread();
  // Waits for the task running, then ends the thread; what the task threw is dropped.
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Runs task on the thread; the task before it must have ended (wait).
  void start(std::function<void()> task);
  // Whether a task is running. Once false, the task's work is seen by the caller.
  bool busy() const { return running_.load(std::memory_order_acquire); }
  // Waits until the task has ended, and passes on what it threw.
  void wait();

private:
  void loop();

  // Handoffs come many thousand times a second: both sides spin a little before they sleep, so that
  // a handoff seldom costs a system call. Only a little (some tens of microseconds): when the two sides
  // share a core, as on a busy or a small machine, the spinning side takes the time the other one needs,
  // and a longer spin made a small picture's run twenty times slower there.
  static constexpr int kSpins = 1000;

  std::function<void()> task_;
  std::exception_ptr error_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> threadSleeps_{false};
  std::atomic<bool> callerSleeps_{false};
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace rtl
