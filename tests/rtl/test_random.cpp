#include "rtl/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Seeds and values worked out from the recurrence seed := seed * 134775813 + 1 (mod 2^32)
// and Random(n) = (seed * n) >> 32.
struct Step {
  uint32_t seed, r100, r1e6;
};
const Step kFromSeed0[] = {{1u, 0, 0},
                           {134775814u, 3, 31379},
                           {3698175007u, 86, 861048},
                           {870078620u, 20, 202580},
                           {1172187917u, 27, 272921},
                           {2884733762u, 67, 671654}};
const Step kFromSeed1969[] = {{3380570742u, 78, 787100}, {2786192463u, 64, 648710}, {1454004620u, 33, 338536},
                              {3017797565u, 70, 702635}, {1625629362u, 37, 378496}, {2951574907u, 68, 687217}};

TEST(LegacyRandom, KnownSequences) {
  for (const auto& [seed, table] :
       {std::pair{0u, std::begin(kFromSeed0)}, std::pair{1969u, std::begin(kFromSeed1969)}}) {
    rtl::LegacyRandom a(seed), b(seed);
    for (int i = 0; i < 6; ++i) {
      const Step& s = table[i];
      EXPECT_EQ(a.random(100), s.r100) << "seed " << seed << " step " << i;
      EXPECT_EQ(a.seed(), s.seed);
      EXPECT_EQ(b.random(1000000), s.r1e6);
    }
  }
  rtl::LegacyRandom r(1969);
  EXPECT_DOUBLE_EQ(r.random(), 3380570742.0 / 4294967296.0);
}

TEST(LegacyRandom, SeedAfterStepsMatchesStepping) {
  for (const uint32_t seed : {0u, 1969u, 0xFFFFFFFFu, 0x80000000u}) {
    rtl::LegacyRandom r(seed);
    EXPECT_EQ(rtl::randSeedAfter(seed, 0), seed);
    for (unsigned steps = 1; steps <= 40; ++steps) {
      r.random(2);
      EXPECT_EQ(rtl::randSeedAfter(seed, steps), r.seed()) << "seed " << seed << " steps " << steps;
    }
  }
}

TEST(LegacyRandom, RangeEdges) {
  rtl::LegacyRandom r(0);
  EXPECT_EQ(r.random(0), 0u);
  EXPECT_EQ(r.seed(), 1u);  // n = 0 still takes a step
  EXPECT_EQ(r.random(1), 0u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_LT(r.random(0xFFFFFFFFu), 0xFFFFFFFFu);
    ASSERT_LT(r.random(), 1.0);
  }
  EXPECT_EQ(rtl::scaleRandom(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
  EXPECT_LT(rtl::unitRandom(0xFFFFFFFFu), 1.0);
}

TEST(LegacyRandom, RandomizeFoldsTheCounterIntoTheSeed) {
  // From seed 0 the first step is 1 and Random(2147483647) is 0, so the seed is the counter's
  // halves xored: 0x89ABCDEF ^ 0x01234567.
  rtl::LegacyRandom a(0);
  a.randomize(0x0123456789ABCDEFull);
  EXPECT_EQ(a.seed(), 0x88888888u);
  rtl::LegacyRandom b(1969);  // Random(2147483647) = 1690285370 here
  b.randomize(0x0123456789ABCDEFull);
  EXPECT_EQ(b.seed(), 3963043250u);

  rtl::globalRandom().setSeed(1969);
  rtl::globalRandom().randomize(0x0123456789ABCDEFull);
  EXPECT_EQ(rtl::globalRandom().seed(), 3963043250u);
}

TEST(GlobalRandom, ThreadsTakeDistinctStepsOfOneSequence) {
  constexpr int kThreads = 4, kPerThread = 20000;
  rtl::globalRandom().setSeed(12345);
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      got[t].reserve(kPerThread);
      // random(0xFFFFFFFF) nearly equals the new seed, so the values identify the steps.
      for (int i = 0; i < kPerThread; ++i) got[t].push_back(rtl::randomBelow(0xFFFFFFFFu));
    });
  }
  for (auto& th : threads) th.join();

  std::vector<uint32_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::vector<uint32_t> expected;
  rtl::LegacyRandom ref(12345);
  for (int i = 0; i < kThreads * kPerThread; ++i) expected.push_back(ref.random(0xFFFFFFFFu));
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);  // exactly the first N steps, none repeated, none skipped
  EXPECT_EQ(rtl::globalRandom().seed(), ref.seed());
}

// A run's generator continues the shared sequence and hands its place back, but draws made
// elsewhere while it runs cannot slip into its sequence.
TEST(RunGenerator, ContinuesTheSharedSequenceUndisturbed) {
  rtl::globalRandom().setSeed(1234);
  rtl::LegacyRandom reference(1234);
  std::vector<uint32_t> expected, drawn;
  for (int i = 0; i < 5; ++i) expected.push_back(reference.random(1000));
  {
    rtl::RunGenerator run;
    drawn.push_back(run.random(1000));
    rtl::globalRandom().random(1000);  // another run's draw in between
    for (int i = 1; i < 5; ++i) drawn.push_back(run.random(1000));
  }
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(rtl::globalRandom().seed(), reference.seed());  // the next run goes on from here
}

}  // namespace
