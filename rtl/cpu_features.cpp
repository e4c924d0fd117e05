#include "rtl/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace rtl {

namespace {

// PICTAVERNE_BASELINE_CPU=1 answers as a processor without the wider instructions, so that the
// routines every processor runs can be checked on a machine that would pick the wider ones.
bool baselineAsked() {
  const char* v = std::getenv("PICTAVERNE_BASELINE_CPU");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

bool cpuHasAvx2() {
  static const bool kHas = !baselineAsked() && __builtin_cpu_supports("avx2");
  return kHas;
}

bool cpuHasAvx512() {
  static const bool kHas = !baselineAsked() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return kHas;
}

}  // namespace rtl
