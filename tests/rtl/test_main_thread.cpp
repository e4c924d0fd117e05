/*
 * Checks the queue that carries calls from worker threads to the main thread, with the test's own
 * thread playing the main one. Workers queue calls or block in synchronize, and nothing of theirs
 * runs until the test pumps. A test must therefore pump, or destroy the call's owner, before it
 * joins a worker blocked in synchronize, or both threads wait for ever. Results written by a
 * worker are read after the join or through an atomic.
 */
#include "rtl/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every test owns the main thread and leaves an empty queue and no hooks behind.
class MainThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    rtl::setMainThread();
    rtl::pumpMainThreadCalls();
  }
  // The hooks go first because they may hold references to locals of a test body that has already
  // ended. Draining repeats because a call may queue another, which only a later pump takes.
  void TearDown() override {
    rtl::setMainThreadWaker(nullptr);
    rtl::setQueuedCallErrorHandler(nullptr);
    while (rtl::pumpMainThreadCalls() > 0) {
    }
    EXPECT_EQ(rtl::pendingMainThreadCalls(), 0u);
  }
  // Pumps until done() holds; generous so that a slow machine never fails a correct build.
  static void pumpUntil(const std::function<bool()>& done) { ASSERT_TRUE(rtl::pumpMainThreadCallsFor(30s, done)); }
  // Waits without pumping until n calls are queued.
  static void waitUntilPending(size_t n) {
    while (rtl::pendingMainThreadCalls() < n) std::this_thread::sleep_for(1ms);
  }
};

TEST_F(MainThreadTest, IsMainThreadOnlyOnTheThreadThatClaimedIt) {
  EXPECT_TRUE(rtl::isMainThread());
  // Starts as true, so the check also fails if the worker never writes its answer.
  bool onWorker = true;
  std::thread([&] { onWorker = rtl::isMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}

TEST_F(MainThreadTest, CallsFromOneThreadRunInOrderAcrossQueueAndSynchronize) {
  constexpr int kThreads = 4, kCalls = 200;
  std::vector<std::vector<int>> seen(kThreads);  // touched on the main thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // t and i are copied because the call may run after the loop has moved on; seen is shared
        // by reference and outlives every call.
        const auto record = [&, t, i] {
          EXPECT_TRUE(rtl::isMainThread());
          seen[t].push_back(i);
        };
        // Calls 3, 10, 17 and so on block, other odd ones are forced and the even ones queued.
        // Call 3 must therefore wait behind 0, 1 and 2, which may still be pending; overtaking
        // them would break the order checked below.
        if (i % 7 == 3) rtl::synchronize(record);
        else if (i % 2) rtl::forceQueue(record);
        else rtl::queue(record);
      }
      ++finished;
    });
  }
  // A thread counts as finished only after its last call was queued, so all four finished and
  // nothing pending means that no call is still to come. Joining before this would deadlock with a
  // worker inside synchronize.
  pumpUntil([&] { return finished == kThreads && rtl::pendingMainThreadCalls() == 0; });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kCalls)) << "thread " << t;
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(MainThreadTest, SynchronizeAndQueueOnTheMainThreadRunInline) {
  std::vector<int> order;
  rtl::forceQueue([&] { order.push_back(0); });  // earlier but deferred: must not run first
  rtl::synchronize([&] { order.push_back(1); });
  rtl::queue([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

TEST_F(MainThreadTest, ForceQueueInsideACallRunsInALaterPumpNotTheCurrentOne) {
  int runs = 0;
  // It is a named std::function so that the lambda can refer to itself. It must stay alive until
  // the last pump, as the queued calls use it by reference.
  std::function<void()> again = [&] {
    ++runs;
    if (runs < 3) rtl::forceQueue(again);  // would spin forever if a pump took new calls
  };
  rtl::forceQueue(again);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 1u);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 1u);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 0u);
  EXPECT_EQ(runs, 3);
}

TEST_F(MainThreadTest, NestedPumpRunsEveryCallExactlyOnce) {
  std::map<int, int> runs;
  for (int i = 0; i < 10; ++i) {
    rtl::forceQueue([&, i] {
      ++runs[i];
      if (i == 2) rtl::pumpMainThreadCalls();  // drains 3..9 from inside call 2
    });
  }
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 3u);  // 0, 1, 2 by the outer pump; the rest nested
  // Ten keys prove that no call was lost between the two pumps, and a count of 1 for each that
  // none ran twice.
  ASSERT_EQ(runs.size(), 10u);
  for (const auto& [i, n] : runs) EXPECT_EQ(n, 1) << "call " << i;
}

TEST_F(MainThreadTest, SynchronizeRethrowsInTheCaller) {
  std::optional<std::string> caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      rtl::synchronize([] { throw std::runtime_error("from the main thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(caught, "from the main thread");
  // On the main thread the call runs at once, and its exception reaches the caller there too.
  EXPECT_THROW(rtl::synchronize([] { throw std::logic_error("inline"); }), std::logic_error);
}

TEST_F(MainThreadTest, QueuedExceptionsGoToTheHandlerAndNeverOutOfThePump) {
  std::vector<std::string> errors;
  rtl::setQueuedCallErrorHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.push_back(x.what());
    }
  });
  bool laterRan = false;
  rtl::forceQueue([] { throw std::runtime_error("first"); });
  rtl::forceQueue([&] { laterRan = true; });
  rtl::queue([] { throw std::runtime_error("inline"); });
  EXPECT_NO_THROW(rtl::pumpMainThreadCalls());
  EXPECT_TRUE(laterRan);
  // "inline" comes first although it was queued last, because queue on the main thread runs the
  // call immediately. Its exception goes to the handler and not to the caller, unlike with
  // synchronize.
  EXPECT_EQ(errors, (std::vector<std::string>{"inline", "first"}));

  rtl::setQueuedCallErrorHandler(nullptr);
  // An int is no std::exception, so this covers a pump that catches only those, and does it with
  // no handler set.
  rtl::forceQueue([] { throw 42; });
  EXPECT_NO_THROW(rtl::pumpMainThreadCalls());
}

TEST_F(MainThreadTest, WakerIsCalledForEveryEnqueuedCall) {
  std::atomic<int> wakes{0};
  rtl::setMainThreadWaker([&] { ++wakes; });
  rtl::forceQueue([] {});
  std::thread([] { rtl::queue([] {}); }).join();
  rtl::queue([] {});  // inline on the main thread: nothing to wake for
  // One wake for the forced call and one for the worker's.
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 2u);
}

TEST_F(MainThreadTest, CallsOfADeadOwnerAreDropped) {
  int ran = 0;
  auto owner = std::make_unique<rtl::CallOwner>();
  rtl::forceQueue(*owner, [&] { ++ran; });
  std::thread([&] { rtl::queue(*owner, [&] { ++ran; }); }).join();
  rtl::forceQueue([&] { ran += 100; });  // unbound: survives
  EXPECT_EQ(rtl::pendingMainThreadCalls(), 3u);
  owner.reset();
  // The count falls from 3 to 1 before any pump, so bound calls leave the queue when their owner
  // dies and are not merely skipped later.
  EXPECT_EQ(rtl::pendingMainThreadCalls(), 1u);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 1u);
  EXPECT_EQ(ran, 100);
}

TEST_F(MainThreadTest, OwnerDestroyedByItsOwnCallDropsTheRest) {
  int ran = 0;
  auto owner = std::make_unique<rtl::CallOwner>();
  // The owner dies while its own call is running, so the pump must not touch it afterwards. The
  // second call was already queued when the pump began and must still be dropped.
  rtl::forceQueue(*owner, [&] {
    ++ran;
    owner.reset();  // a window closing itself from a queued call
  });
  rtl::forceQueue(*owner, [&] { ++ran; });
  rtl::pumpMainThreadCalls();
  EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTest, SynchronizeBoundToAnOwnerReturnsWhenTheOwnerDies) {
  auto owner = std::make_unique<rtl::CallOwner>();
  std::atomic<bool> result{true};
  bool ran = false;
  // The worker gets a plain pointer taken beforehand, because reading the unique_ptr there would
  // race with the reset below. result starts as true, so only a returned false can pass.
  std::thread worker([&, raw = owner.get()] { result = rtl::synchronize(*raw, [&] { ran = true; }); });
  // Nobody pumps: the worker stays blocked with its call pending until the owner goes away.
  waitUntilPending(1);
  owner.reset();
  worker.join();  // must return, not hang
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_EQ(rtl::pumpMainThreadCalls(), 0u);
}

TEST_F(MainThreadTest, SynchronizeBoundToALiveOwnerRuns) {
  rtl::CallOwner owner;
  bool inlineRan = false;
  // Called on the main thread, this runs before it returns, so no pump is needed.
  EXPECT_TRUE(rtl::synchronize(owner, [&] { inlineRan = true; }));
  EXPECT_TRUE(inlineRan);

  std::atomic<bool> result{false}, done{false};
  std::thread worker([&] {
    result = rtl::synchronize(owner, [] { EXPECT_TRUE(rtl::isMainThread()); });
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(result);
}

}  // namespace
