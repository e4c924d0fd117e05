// A caption too long for its place scrolls instead of being cut: it waits, slides left until its end
// shows, rests, jumps back and waits again. This is the motion of one caption, without widgets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app::marquee {

enum class Phase { WaitStart, Scrolling, WaitEnd };

inline constexpr int kFirstWaitMs = 3000;  // before the first pass
inline constexpr int kWaitMs = 1800;       // at the end, and before every later pass
inline constexpr int kTickMs = 16;
inline constexpr float kSpeed = 50;         // pixels per second
inline constexpr float kButtonSpeed = 100;  // the donation button's caption
// Pixels a caption may be too long before it scrolls: labels and the menu, and the effect headers
// (which between these two limits are shown whole and clipped, without moving).
inline constexpr float kLabelSlack = 8, kHeaderSlack = 2, kHeaderScrollSlack = 14, kButtonSlack = 1;

// Whether a caption of `textWidth` in `width` pixels needs to move.
inline bool tooLong(float textWidth, float width, float slack) { return textWidth > width + slack; }

// Blanks (spaces and no-break spaces) that open a caption to leave room for an icon: not text to show.
inline size_t leadingBlankCount(std::u16string_view text) {
  size_t n = 0;
  while (n < text.size() && (text[n] == u' ' || text[n] == u'\u00A0')) ++n;
  return n;
}

struct CaptionScroll {
  float textWidth = 0;
  float visibleWidth = 0;
  float speed = kSpeed;
  Phase phase = Phase::WaitStart;
  int waitMs = kFirstWaitMs;
  float scrollPos = 0;
  // How far left the text is drawn.
  float offset = 0;

  // Advances by `dtMs` milliseconds; a stalled timer moves it by at most 0.05 s worth.
  void tick(int64_t dtMs);
};

}  // namespace app::marquee
