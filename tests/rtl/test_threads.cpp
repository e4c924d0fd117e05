/*
 * Runs real worker threads through starting, waiting with a timeout, calling back to the main
 * thread, reporting exceptions and recursive locking. The live count and the error handler outlast
 * a single test, so workers are waited for before the locals they capture go out of scope.
 */
#include "rtl/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "rtl/main_thread.h"

using namespace std::chrono_literals;

namespace {

TEST(Threads, WaitForThreadsPumpsSoThatWorkersInSynchronizeFinish) {
  rtl::setMainThread();
  constexpr int kThreads = 6;
  std::atomic<int> onMain{0};
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(rtl::startThread([&] {
      for (int k = 0; k < 10; ++k) rtl::synchronize([&] { onMain += rtl::isMainThread() ? 1 : 0; });
    }));
  }
  // Without pumping these workers could never finish; with it they all do.
  ASSERT_TRUE(rtl::waitForThreads(30s, true));
  EXPECT_EQ(rtl::liveThreadCount(), 0u);
  EXPECT_EQ(onMain.load(), kThreads * 10);
}

TEST(Threads, CountsLiveThreadsAndReleasesCapturesBeforeCountingThemDone) {
  std::mutex gate;
  std::unique_lock hold(gate);
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  // The worker blocks on the gate the test holds, so it is still alive for the next two checks.
  // Moving the token leaves the closure as its sole owner, so watch expires only when that closure
  // is destroyed.
  ASSERT_TRUE(rtl::startThread([&gate, token = std::move(token)] { std::lock_guard wait(gate); }));
  EXPECT_EQ(rtl::liveThreadCount(), 1u);
  EXPECT_FALSE(rtl::waitForThreads(0ms, false));
  hold.unlock();
  ASSERT_TRUE(rtl::waitForThreads(30s, false));
  EXPECT_TRUE(watch.expired());
}

TEST(Threads, ExceptionsStayInTheirThreadAndReachTheHandler) {
  std::atomic<int> reported{0};
  rtl::setThreadErrorHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::runtime_error&) {
      ++reported;
    }
  });
  ASSERT_TRUE(rtl::startThread([] { throw std::runtime_error("worker failed"); }));
  ASSERT_TRUE(rtl::startThread([] { throw std::runtime_error("worker failed"); }));
  ASSERT_TRUE(rtl::waitForThreads(30s, false));
  EXPECT_EQ(reported.load(), 2);
  // The handler refers to the local counter, so it must be removed before the test returns.
  rtl::setThreadErrorHandler(nullptr);
  ASSERT_TRUE(rtl::startThread([] { throw 1; }));  // no handler: dropped, not terminate()
  ASSERT_TRUE(rtl::waitForThreads(30s, false));
}

TEST(Threads, RecursiveLockMayBeTakenAgainByItsOwnerButExcludesOthers) {
  rtl::RecursiveLock lock;
  std::lock_guard outer(lock);
  {
    std::unique_lock inner(lock);
    EXPECT_TRUE(inner.owns_lock());
  }
  bool otherGotIt = true;
  // The attempt needs a second thread, since the owner would get the lock again; join() makes the
  // plain bool readable afterwards.
  std::thread([&] { otherGotIt = lock.try_lock(); }).join();
  EXPECT_FALSE(otherGotIt);
}

}  // namespace
