/*
 * Holds the process-wide generator and the counter that reseeds it. The shared seed advances by
 * compare-and-exchange: a new seed is computed from the one read and stored only if no other
 * thread changed it meanwhile.
 */
#include "random.h"

#include <chrono>

namespace rtl {

namespace {
std::atomic<bool> counterFixed{false};
std::atomic<uint64_t> fixedCounter{0};
}  // namespace

void setHighResolutionCounterForTesting(std::optional<uint64_t> value) {
  // Value before flag: a reader that sees the flag newly set also sees the new value.
  fixedCounter.store(value.value_or(0));
  counterFixed.store(value.has_value());
}

uint64_t highResolutionCounter() {
  if (counterFixed.load()) return fixedCounter.load();
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint32_t SharedRandom::step() {
  uint32_t old = seed_.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A failed exchange reloads old, so next is computed again each round.
    next = nextRandSeed(old);
  } while (!seed_.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}

void SharedRandom::randomize(uint64_t counter) {
  uint32_t old = seed_.load(std::memory_order_relaxed);
  while (!seed_.compare_exchange_weak(old, randomizedSeed(old, counter), std::memory_order_relaxed)) {
  }
}

SharedRandom& globalRandom() {
  static SharedRandom instance;
  return instance;
}

}  // namespace rtl
