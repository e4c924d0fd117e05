/*
 * Steps one caption through waiting, scrolling and resting, with at most one change of phase per
 * tick.
 */
#include "app/controls/caption_scroll.h"

#include <algorithm>

namespace app::marquee {

void CaptionScroll::tick(int64_t dtMs) {
  // At 50 pixels per second a 16 ms tick moves 0.8 pixels, and a 200 ms stall moves 2.5 instead of
  // 10. The waits still count the full time.
  const float seconds = std::min(float(dtMs) / 1000.0f, 0.05f);
  switch (phase) {
    case Phase::WaitStart:
      waitMs -= int(dtMs);
      if (waitMs < 1) {
        phase = Phase::Scrolling;
        scrollPos = 0;
      }
      break;
    case Phase::Scrolling: {
      scrollPos += seconds * speed;
      const float end = textWidth - visibleWidth;
      if (end <= scrollPos) {
        scrollPos = end;
        offset = end;
        phase = Phase::WaitEnd;
        waitMs = kWaitMs;
      } else {
        offset = scrollPos;
      }
      break;
    }
    case Phase::WaitEnd:
      waitMs -= int(dtMs);
      if (waitMs < 1) {
        scrollPos = 0;
        offset = 0;
        phase = Phase::WaitStart;
        waitMs = kWaitMs;
      }
      break;
  }
}

}  // namespace app::marquee
