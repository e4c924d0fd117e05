#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks) with g++, checks layout and names, runs
# every test, then builds the tests with clang and runs them under the address and undefined-behaviour
# sanitizers (the window's tests offscreen), and the engine's tests under the thread sanitizer. Every build
# treats warnings as errors, so the tree stays clean under both compilers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$here/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_DEBUG_INFO=-g1 -DPV_COMPILER=gcc -DPV_WERROR=ON \
      >/dev/null
cmake --build "$here/build-test" -j "$jobs"
"$here/scripts/check-style.sh" "$here/build-test"
ctest --test-dir "$here/build-test" --output-on-failure -j "$jobs" --timeout 600

if [ "${PV_SKIP_SANITIZERS:-0}" != "1" ]; then
  # A folder keeps the compiler it was first configured with; one left from a g++ sanitizer build starts over.
  if [ -f "$here/build-sanitize/CMakeCache.txt" ] &&
     ! grep -q '^PV_COMPILER:STRING=clang$' "$here/build-sanitize/CMakeCache.txt"; then
    rm -rf "$here/build-sanitize"
  fi
  cmake -S "$here" -B "$here/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_DEBUG_INFO=-g1 -DPV_COMPILER=clang \
        -DPV_WERROR=ON -DPV_SANITIZE=ON -DPV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$here/build-sanitize" -j "$jobs"
  LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$here/build-sanitize" --output-on-failure -j "$jobs" --timeout 900

  cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_DEBUG_INFO=-g1 -DPV_COMPILER=gcc -DPV_WERROR=ON \
        -DPV_TSAN=ON -DPV_BUILD_APP=OFF -DPV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$here/build-tsan" -j "$jobs"
  TSAN_OPTIONS="suppressions=$here/tests/sanitizers/tsan.supp:halt_on_error=1" \
    ctest --test-dir "$here/build-tsan" --output-on-failure -j "$jobs" --timeout 900
fi
