// The legacy linear-congruential generator whose exact sequence the effects rely on:
// seed := seed * 134775813 + 1 (mod 2^32). Same seed, same pictures.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

namespace rtl {

// One step of the sequence.
constexpr uint32_t nextRandSeed(uint32_t seed) { return seed * 134775813u + 1u; }
// The seed `steps` steps on, as one multiply and add found by composing the step with itself: lets a
// loop start its later draws before it knows how many draws come first.
constexpr uint32_t randSeedAfter(uint32_t seed, uint64_t steps) {
  uint32_t mul = 1, add = 0, a = 134775813u, c = 1u;
  for (; steps; steps >>= 1) {
    if (steps & 1) {
      mul *= a;
      add = add * a + c;
    }
    c *= a + 1;
    a *= a;
  }
  return seed * mul + add;
}
// Maps a seed to [0, n): the high 32 bits of the 64-bit product. n = 0 gives 0.
constexpr uint32_t scaleRandom(uint32_t seed, uint32_t n) { return uint32_t((uint64_t(seed) * n) >> 32); }
// Maps a seed to [0, 1).
constexpr double unitRandom(uint32_t seed) { return double(seed) * (1.0 / 4294967296.0); }
// The seed randomize derives from the current seed and a high-resolution counter value.
constexpr uint32_t randomizedSeed(uint32_t seed, uint64_t counter) {
  const uint64_t x = (uint64_t(scaleRandom(nextRandSeed(seed), 2147483647u)) << 32) ^ counter;
  return uint32_t(x) ^ uint32_t(x >> 32);
}

// A high-resolution counter for randomize() (steady-clock nanoseconds).
uint64_t highResolutionCounter();
// Tests only: the counter reads `value` from now on, so runs that randomize repeat; nullopt: the clock again.
void setHighResolutionCounterForTesting(std::optional<uint64_t> value);

// One generator; per job where a run must be reproducible. Not thread-safe (use globalRandom()).
class LegacyRandom {
public:
  explicit LegacyRandom(uint32_t seed = 0) : seed_(seed) {}
  uint32_t seed() const { return seed_; }
  void setSeed(uint32_t s) { seed_ = s; }

  // 0..n-1 for n >= 1 (n taken as unsigned 32 bits), 0 for n = 0.
  uint32_t random(uint32_t n) {
    seed_ = nextRandSeed(seed_);
    return scaleRandom(seed_, n);
  }
  // [0, 1).
  double random() {
    seed_ = nextRandSeed(seed_);
    return unitRandom(seed_);
  }
  void randomize() { randomize(highResolutionCounter()); }
  void randomize(uint64_t counter) { seed_ = randomizedSeed(seed_, counter); }

private:
  uint32_t seed_;
};

// The process-wide generator, safe to share between threads: every call takes exactly one step
// (randomize: its one step plus the reseed) atomically, so no two threads get the same step.
class SharedRandom {
public:
  uint32_t seed() const { return seed_.load(std::memory_order_relaxed); }
  void setSeed(uint32_t s) { seed_.store(s, std::memory_order_relaxed); }
  uint32_t random(uint32_t n) { return scaleRandom(step(), n); }
  double random() { return unitRandom(step()); }
  void randomize() { randomize(highResolutionCounter()); }
  void randomize(uint64_t counter);

private:
  uint32_t step();  // returns the new seed
  std::atomic<uint32_t> seed_{0};
};

// The program's RandSeed (0 at program load).
SharedRandom& globalRandom();

// Legacy spellings over the global generator.
// A run's own generator: it continues the process-wide sequence from where that stands when the run
// starts and hands its position back when the run ends. A lone run draws exactly the numbers it would
// have drawn from the shared generator, and runs beside it can no longer interleave with its sequence.
class RunGenerator : public LegacyRandom {
public:
  RunGenerator() : LegacyRandom(globalRandom().seed()) {}
  ~RunGenerator() { globalRandom().setSeed(seed()); }
  RunGenerator(const RunGenerator&) = delete;
  RunGenerator& operator=(const RunGenerator&) = delete;
};

inline uint32_t randomBelow(uint32_t n) { return globalRandom().random(n); }
inline double randomUnit() { return globalRandom().random(); }
inline void randomize() { globalRandom().randomize(); }

}  // namespace rtl
