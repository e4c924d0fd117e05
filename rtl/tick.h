// Millisecond tick counter that wraps at 32 bits, as timing code of the effects expects.
#pragma once
#include <cstdint>
#include <functional>

namespace rtl {

// Milliseconds from a monotonic clock, wrapping modulo 2^32 (about every 49.7 days).
uint32_t tickCount();

// Elapsed ticks since `start`, correct across one wrap of the counter.
inline uint32_t ticksSince(uint32_t start) { return tickCount() - start; }

// Replaces the clock (tests); an empty function restores the monotonic clock.
void setTickSource(std::function<uint32_t()> source);
inline void resetTickSource() { setTickSource(nullptr); }

}  // namespace rtl
