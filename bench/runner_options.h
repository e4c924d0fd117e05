// The options every headless runner takes: --seed N (the random sequence) and --threads N (the workers).
#pragma once
#include <string>

#include "rtl/numbers.h"
#include "rtl/parallel.h"
#include "rtl/random.h"

namespace bench {

// When argv[i] is --seed or --threads with a value, applies it, moves i onto the value and returns true;
// `error` then says when the value is not a whole number.
inline bool readSeedOrThreads(int argc, char** argv, int& i, std::string& error) {
  const std::string opt = argv[i];
  if ((opt != "--seed" && opt != "--threads") || i + 1 >= argc) return false;
  const auto v = rtl::parseInt(argv[++i]);
  if (!v) error = "not a whole number: " + std::string(argv[i]);
  else if (opt == "--seed") rtl::globalRandom().setSeed(uint32_t(*v));
  else rtl::setWorkerCount(int(*v));
  return true;
}

}  // namespace bench
