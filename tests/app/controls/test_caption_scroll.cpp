// The motion of an over-long caption: thresholds, the waits, the scroll speed and the step cap.
#include <gtest/gtest.h>

#include "app/controls/caption_scroll.h"

namespace {

using app::marquee::CaptionScroll;
using app::marquee::Phase;

TEST(CaptionScroll, OnlyCaptionsPastTheirSlackMove) {
  namespace m = app::marquee;
  // An excess of 8 still fits and 9 does not, so a label stays still until the overrun passes its
  // slack.
  EXPECT_FALSE(m::tooLong(108, 100, m::kLabelSlack));
  EXPECT_TRUE(m::tooLong(109, 100, m::kLabelSlack));
  // A header has two thresholds: 3 pixels over is too long for one, yet within the other.
  EXPECT_TRUE(m::tooLong(103, 100, m::kHeaderSlack));         // clipped whole ...
  EXPECT_FALSE(m::tooLong(103, 100, m::kHeaderScrollSlack));  // ... but still
  EXPECT_TRUE(m::tooLong(115, 100, m::kHeaderScrollSlack));
  EXPECT_FALSE(m::tooLong(101, 100, m::kButtonSlack));
  EXPECT_TRUE(m::tooLong(101.5f, 100, m::kButtonSlack));
}

TEST(CaptionScroll, LeadingBlanksLeaveRoomForAnIconAndAreNoText) {
  namespace m = app::marquee;
  EXPECT_EQ(m::leadingBlankCount(u"         Buy me a coffee"), 9u);
  EXPECT_EQ(m::leadingBlankCount(u" \u00A0 \u00A0Kaffee"), 4u);  // no-break spaces too
  EXPECT_EQ(m::leadingBlankCount(u"Buy me a coffee "), 0u);
  // Only spaces and no-break spaces count; a tab ends the run at once.
  EXPECT_EQ(m::leadingBlankCount(u"\tTab"), 0u);
  EXPECT_EQ(m::leadingBlankCount(u"   "), 3u);
  EXPECT_EQ(m::leadingBlankCount(u""), 0u);
}

TEST(CaptionScroll, WaitsScrollsRestsAndJumpsBack) {
  // 9 pixels too long at 50 px/s: 3 s wait, 0.18 s scroll, 1.8 s rest, back to 0, 1.8 s wait.
  CaptionScroll s{109, 100};
  int elapsed = 0;
  const auto run = [&](int ms) {
    for (int t = 0; t < ms; t += 16, elapsed += 16) s.tick(16);
  };
  // 187 ticks of 16 ms stop just short of 3000 ms; the next tick ends the wait without moving the
  // text.
  run(2992);
  EXPECT_EQ(s.phase, Phase::WaitStart);
  run(16);
  EXPECT_EQ(s.phase, Phase::Scrolling);
  EXPECT_EQ(s.offset, 0);
  // Ten ticks at 0.8 pixels each.
  run(160);
  EXPECT_EQ(s.phase, Phase::Scrolling);
  EXPECT_NEAR(s.offset, 8, 0.01);
  // Two more ticks would reach 9.6, so the offset is held at the 9 pixel excess.
  run(32);
  EXPECT_EQ(s.phase, Phase::WaitEnd);
  EXPECT_FLOAT_EQ(s.offset, 9);
  run(1792);
  EXPECT_EQ(s.phase, Phase::WaitEnd);
  run(16);
  EXPECT_EQ(s.phase, Phase::WaitStart);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.waitMs, app::marquee::kWaitMs);
}

TEST(CaptionScroll, AStalledTimerMovesAtMostAStep) {
  CaptionScroll s{400, 100};
  // Skips the opening wait; the 300 pixel excess keeps the end from cutting either step short.
  s.phase = Phase::Scrolling;
  s.tick(5000);
  EXPECT_FLOAT_EQ(s.offset, 2.5f);
  s.speed = app::marquee::kButtonSpeed;
  // The cap limits time, not distance: the first step covered 2.5 pixels, this one 5.
  s.tick(5000);
  EXPECT_FLOAT_EQ(s.offset, 7.5f);
}

}  // namespace
