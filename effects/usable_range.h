// Bounds for what routines derive from slider values. Scripts hand a routine any 32-bit value in any
// slider and the engine passes it on as given (some effects read values beyond the sliders' range), so
// the counts and lengths worked out from a slider are held here to what a picture can use. No bound lies
// below what the slider's own range gives, so values inside the range come through unchanged.
#pragma once
#include <algorithm>
#include <cstdint>

namespace effects::usable {

// How many times its value at the top of the slider's range a count may reach. More strokes, rounds or
// tries than that only make a run longer; without a bound a run could last for days.
inline constexpr int64_t kCountHeadroom = 2;

// `n` strokes, rounds, tries or steps, held to `headroom` times `atTopOfRange`, the count the top of its
// slider's range gives on the same picture. Counts below that are left alone.
constexpr int64_t count(int64_t n, int64_t atTopOfRange, int64_t headroom = kCountHeadroom) {
  return std::min(n, headroom * atTopOfRange);
}

}  // namespace effects::usable
