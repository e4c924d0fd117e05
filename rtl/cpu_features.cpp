#include "rtl/cpu_features.h"

namespace rtl {

bool cpuHasAvx2() {
  static const bool kHas = __builtin_cpu_supports("avx2");
  return kHas;
}

bool cpuHasAvx512() {
  static const bool kHas = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return kHas;
}

}  // namespace rtl
