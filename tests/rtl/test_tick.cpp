/*
 * Checks elapsed time in 32-bit ticks, on a scripted clock and then on the real one.
 */
#include "rtl/tick.h"

#include <gtest/gtest.h>

namespace {

TEST(Tick, ElapsedIsCorrectAcrossTheWrap) {
  uint32_t now = 0xFFFFFFF0u;
  rtl::setTickSource([&] { return now; });
  const uint32_t start = rtl::tickCount();
  EXPECT_EQ(start, 0xFFFFFFF0u);
  now = 0x10;
  // The start lies 16 ticks before the wrap and now 16 after it: 16 + 16 = 32.
  EXPECT_EQ(rtl::ticksSince(start), 32u);
  rtl::resetTickSource();
}

TEST(Tick, RealClockNeverRunsBackwards) {
  rtl::resetTickSource();
  const uint32_t start = rtl::tickCount();
  uint32_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t e = rtl::ticksSince(start);
    ASSERT_GE(e, last);
    last = e;
  }
  EXPECT_LT(last, 60'000u);  // sanity: the counter is milliseconds, not nanoseconds
}

}  // namespace
