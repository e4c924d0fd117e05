// The random numbers of one painting run: its own generator, seeded once from the process-wide one
// when the run starts, so runs beside each other never share a sequence and a seeded program
// repeats its pictures.
#pragma once
#include <algorithm>
#include <cstdint>

#include "rtl/random.h"

namespace effects {

class RunRandom {
public:
  RunRandom() : gen_(rtl::globalRandom().random(0xFFFFFFFFu)) {}
  explicit RunRandom(uint32_t seed) : gen_(seed) {}
  // 0 .. n - 1; 0 for n <= 0, where a count has run out.
  int below(int64_t n) { return n <= 0 ? 0 : int(gen_.random(uint32_t(std::min<int64_t>(n, 0xFFFFFFFF)))); }
  // [0, 1).
  double unit() { return gen_.random(); }
  // The raw state, for loops that work several steps ahead with rtl::randSeedAfter.
  uint32_t seed() const { return gen_.seed(); }

private:
  rtl::LegacyRandom gen_;
};

}  // namespace effects
