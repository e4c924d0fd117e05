#include "rtl/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Handoffs right after each other, and after the thread fell asleep (or the caller did, waiting on a
// long task): each task sees what the caller wrote before handing it over, and the caller sees what
// the task wrote once it waited.
TEST(TaskThread, RunsEachTaskAfterTheOnesBeforeAndShowsItsWork) {
  rtl::TaskThread thread;
  std::vector<int> seen;  // written by the tasks, read by the caller: no lock, the handoff orders them
  int next = 0;
  for (int round = 0; round < 200; ++round) {
    next = round;
    const bool slowTask = round % 50 == 7;
    thread.start([&, slowTask] {
      if (slowTask) std::this_thread::sleep_for(20ms);
      seen.push_back(next);
    });
    if (round % 50 == 3) std::this_thread::sleep_for(20ms);  // the caller is slow: the thread sleeps
    thread.wait();
    EXPECT_FALSE(thread.busy());
    ASSERT_EQ(seen.size(), size_t(round + 1));
    EXPECT_EQ(seen.back(), round);
    if (round % 50 == 11) std::this_thread::sleep_for(20ms);  // the thread sleeps before the next handoff
  }
}

TEST(TaskThread, PassesOnWhatATaskThrewOnceAndGoesOn) {
  rtl::TaskThread thread;
  thread.start([] { throw std::runtime_error("no room"); });
  EXPECT_THROW(thread.wait(), std::runtime_error);
  EXPECT_NO_THROW(thread.wait());
  bool ran = false;
  thread.start([&] { ran = true; });
  thread.wait();
  EXPECT_TRUE(ran);
}

TEST(TaskThread, EndsOnlyOnceTheRunningTaskHasEnded) {
  std::atomic<bool> done{false};
  {
    rtl::TaskThread thread;
    thread.start([&] {
      std::this_thread::sleep_for(50ms);
      done = true;
    });
    EXPECT_TRUE(thread.busy());
  }
  EXPECT_TRUE(done);
  rtl::TaskThread failing;  // a task that threw and was never waited for ends quietly
  failing.start([] { throw std::runtime_error("lost"); });
}

}  // namespace
