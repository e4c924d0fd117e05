#include "rtl/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <tbb/info.h>

#if defined(__SANITIZE_THREAD__)
#define PV_UNDER_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PV_UNDER_THREAD_CHECKER 1
#endif
#endif

namespace {

// Restores the default arena after tests that change it.
class Parallel : public ::testing::Test {
protected:
  void TearDown() override { rtl::setWorkerCount(0); }
};

TEST_F(Parallel, VisitsEveryIndexExactlyOnce) {
  struct Case {
    int begin, end, grain;
  };
  for (const Case c :
       {Case{0, 10000, 1}, Case{-50, 77, 8}, Case{5, 6, 1}, Case{0, 100, 1000}, Case{3, 3, 1}, Case{10, 0, 1}}) {
    const int n = std::max(0, c.end - c.begin);
    std::vector<std::atomic<int>> hits(size_t(n) + 1);
    rtl::parallelFor(c.begin, c.end, c.grain, [&](int lo, int hi) {
      ASSERT_LE(c.begin, lo);
      ASSERT_LT(lo, hi);
      ASSERT_LE(hi, c.end);
      for (int i = lo; i < hi; ++i) ++hits[size_t(i - c.begin)];
    });
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(hits[size_t(i)].load(), 1) << "index " << c.begin + i << " of [" << c.begin << "," << c.end << ")";
  }
}

TEST_F(Parallel, EveryBodySeesTheJobsContextOnPoolThreads) {
  std::atomic<uint64_t> current{7};
  std::atomic<bool> cancel{false};
  rtl::JobContext ctx;
  ctx.preview = true;
  ctx.generation = 7;
  ctx.currentGeneration = &current;
  ctx.cancel = &cancel;
  const auto caller = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable poolArrived;
  std::set<std::thread::id> threads;
  std::atomic<int> bad{0}, bodies{0};
  rtl::parallelFor(0, 256, 1, ctx, [&](const rtl::JobContext& c, int, int) {
    ++bodies;
    if (&c != &ctx || !c.preview || c.generation != 7 || c.currentGeneration != &current) ++bad;
    std::unique_lock lock(m);
    threads.insert(std::this_thread::get_id());
    // Hold the calling thread back (bounded) so that pool threads take part in the loop.
    if (std::this_thread::get_id() == caller)
      poolArrived.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() > 1; });
    else poolArrived.notify_all();
  });
  EXPECT_GT(bodies.load(), 1);
  EXPECT_EQ(bad.load(), 0);
  RecordProperty("threads", int(threads.size()));
}

TEST_F(Parallel, StopRequestedPreviewByGenerationFinalByCancel) {
  std::atomic<uint64_t> current{3};
  std::atomic<bool> cancel{false}, abort{false};
  rtl::JobContext preview{true, 3, &current, &cancel, &abort};
  rtl::JobContext final{false, 0, &current, &cancel, &abort};

  EXPECT_FALSE(preview.stopRequested());
  EXPECT_FALSE(final.stopRequested());

  cancel = true;  // the user's cancel stops a final run only
  EXPECT_FALSE(preview.stopRequested());
  EXPECT_TRUE(final.stopRequested());
  cancel = false;

  current = 4;  // a newer preview makes this one stale; a final run does not care
  EXPECT_TRUE(preview.stopRequested());
  EXPECT_FALSE(final.stopRequested());
  current = 3;

  abort = true;  // shutdown stops everything
  EXPECT_TRUE(preview.stopRequested());
  EXPECT_TRUE(final.stopRequested());

  EXPECT_FALSE(rtl::JobContext{}.stopRequested());
}

TEST_F(Parallel, BodyExceptionReachesTheCaller) {
  EXPECT_THROW(rtl::parallelFor(0, 1000, 1,
                                [](int lo, int hi) {
                                  if (lo <= 500 && 500 < hi) throw std::runtime_error("row 500");
                                }),
               std::runtime_error);
  // The arena is still usable afterwards.
  std::atomic<int> sum{0};
  rtl::parallelFor(0, 100, 1, [&](int lo, int hi) { sum += hi - lo; });
  EXPECT_EQ(sum.load(), 100);
}

// A StopScope stops the context-free loops of its own thread: set before, nothing runs; set by a body,
// the ranges not yet begun are skipped; either way the loop throws Stopped. Other threads' loops and the
// same thread's loops after the scope are not touched.
TEST_F(Parallel, AStopScopeStopsItsThreadsLoopsOnly) {
  std::atomic<bool> stop{false};
  std::atomic<int> bodies{0};
  {
    const rtl::StopScope scope(&stop);
    rtl::parallelFor(0, 1000, 1, [&](int, int) { ++bodies; });  // not set: runs whole
    const int whole = bodies.exchange(0);
    EXPECT_GT(whole, 0);
    EXPECT_THROW(rtl::parallelFor(0, 100000, 1,
                                  [&](int, int) {
                                    if (++bodies == 3) stop = true;
                                  }),
                 rtl::Stopped);
    EXPECT_LT(bodies.load(), 100000);
    std::atomic<bool> otherThreadRan{false};
    std::thread other([&] { rtl::parallelFor(0, 10, 1, [&](int, int) { otherThreadRan = true; }); });
    other.join();
    EXPECT_TRUE(otherThreadRan);
    bodies = 0;
    EXPECT_THROW(rtl::parallelFor(0, 10, 1, [&](int, int) { ++bodies; }), rtl::Stopped);
    EXPECT_EQ(bodies.load(), 0);
  }
  rtl::parallelFor(0, 10, 1, [&](int, int) { ++bodies; });
  EXPECT_GT(bodies.load(), 0);
}

// A job's scope stops the loops once the job is asked to stop: a final run at its cancel, a preview
// once a newer one was asked for; a job not asked runs its loops whole.
TEST_F(Parallel, AJobsStopScopeStopsAtItsCancelOrWhenItsPreviewIsStale) {
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> newest{7};
  rtl::JobContext finalRun;
  finalRun.cancel = &cancel;
  rtl::JobContext preview;
  preview.preview = true;
  preview.generation = 7;
  preview.currentGeneration = &newest;
  struct Case {
    const char* what;
    rtl::JobContext* job;
    std::function<void()> ask;
  };
  for (const Case& c : {Case{"cancelled final run", &finalRun, [&] { cancel = true; }},
                        Case{"stale preview", &preview, [&] { newest = 8; }}}) {
    std::atomic<int> bodies{0};
    const rtl::StopScope scope(c.job);
    rtl::parallelFor(0, 1000, 1, [&](int, int) { ++bodies; });
    EXPECT_GT(bodies.exchange(0), 0) << c.what;
    EXPECT_THROW(rtl::parallelFor(0, 100000, 1,
                                  [&](int, int) {
                                    if (++bodies == 3) c.ask();
                                  }),
                 rtl::Stopped)
        << c.what;
    EXPECT_LT(bodies.load(), 100000) << c.what;
  }
}

TEST_F(Parallel, WorkerCountCanBeChangedAndOneWorkerStillWorks) {
  EXPECT_GE(rtl::workerCount(), 2);
  rtl::setWorkerCount(1);
  EXPECT_EQ(rtl::workerCount(), 1);
  std::atomic<long> sum{0};
  rtl::parallelFor(0, 1000, 1, [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i) sum += i;
  });
  EXPECT_EQ(sum.load(), 999L * 1000 / 2);
  rtl::setWorkerCount(0);
  EXPECT_GE(rtl::workerCount(), 2);
}

// A fixed set of equal tasks runs at once, one thread each up to the cores, whatever the arena's size; with
// one worker they run in order on the caller's thread; a task's exception reaches the caller.
TEST_F(Parallel, EqualTasksRunAtOnceUpToTheCores) {
  rtl::setWorkerCount(2);
  // The cores this process may use (a CI job pinned to two of eight gets two), as the pool counts them.
  const int count = std::clamp(tbb::info::default_concurrency(), 2, 4);
  std::mutex m;
  std::condition_variable allArrived;
  int arrived = 0, sawAll = 0;
  std::vector<int> hits(size_t(count), 0);
  rtl::parallelTasks(count, rtl::JobContext{}, [&](const rtl::JobContext&, int i) {
    std::unique_lock lock(m);
    ++hits[size_t(i)];
    ++arrived;
    allArrived.notify_all();
    // Bounded: on two threads for four tasks this would give up after the wait and the test fail.
    if (allArrived.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= count; })) ++sawAll;
  });
  EXPECT_EQ(sawAll, count);
  EXPECT_EQ(hits, std::vector<int>(size_t(count), 1));

  rtl::setWorkerCount(1);
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  rtl::parallelTasks(5, rtl::JobContext{}, [&](const rtl::JobContext&, int i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  rtl::setWorkerCount(0);
  EXPECT_THROW(rtl::parallelTasks(count, rtl::JobContext{},
                                  [](const rtl::JobContext&, int i) {
                                    if (i == 1) throw std::runtime_error("task 1");
                                  }),
               std::runtime_error);
}

TEST_F(Parallel, NestedLoopsAndConcurrentCallersComplete) {
  std::atomic<int> cells{0};
  std::vector<std::thread> jobs;
  for (int j = 0; j < 3; ++j) {
    jobs.emplace_back([&] {
      rtl::parallelFor(0, 20, 1, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) rtl::parallelFor(0, 50, 4, [&](int a, int b) { cells += b - a; });
      });
    });
  }
  for (auto& t : jobs) t.join();
  EXPECT_EQ(cells.load(), 3 * 20 * 50);
}

#if defined(PV_UNDER_THREAD_CHECKER)
// A body of another thread's loop writes unguarded; after that loop, this thread runs a loop of its
// own and then reads what was written. With one worker every body runs on its caller's thread, so no
// pool thread that ran bodies of both loops can order the two. Leaves the process with status 0 when
// the checker kept quiet.
void readAfterAnotherThreadsLoop() {
  rtl::setWorkerCount(1);
  int unguarded = 0;
  std::atomic<bool> otherLoopDone{false};  // relaxed on purpose: it orders nothing for the checker
  std::thread other([&] {
    rtl::parallelFor(0, 4, 1, [&](int lo, int) {
      if (lo == 0) unguarded = 1;
    });
    otherLoopDone.store(true, std::memory_order_relaxed);
  });
  while (!otherLoopDone.load(std::memory_order_relaxed)) std::this_thread::yield();
  rtl::parallelFor(0, 4, 1, [](int, int) {});
  const int seen = unguarded;
  other.join();
  std::exit(seen == 1 ? 0 : 1);
}

// The thread checker is told that a loop's bodies come before its caller goes on. That must not order
// the bodies of one loop before the caller of another (a preview and a final run): reading what a
// body of the other loop wrote unguarded is still a race.
TEST(ParallelUnderCheckerDeathTest, LoopsOfDifferentCallersStayUnorderedForTheChecker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(readAfterAnotherThreadsLoop(), testing::ExitedWithCode(66), "ThreadSanitizer: data race");
}
#endif

}  // namespace
