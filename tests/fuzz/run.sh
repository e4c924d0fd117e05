#!/usr/bin/env bash
# Runs a fuzzing campaign on one target: tests/fuzz/run.sh TARGET MINUTES
# (TARGET is decode, cube, params, brushes, text_file, numbers or script).
# Configures and builds a clang fuzz build (build-fuzz, or PV_FUZZ_BUILD) when missing, then runs the
# target for MINUTES on the local corpus (fuzz-work/TARGET/corpus, or under PV_FUZZ_WORK) and the
# repository's seeds. What it newly finds goes to a fresh folder and is merged into the local corpus at the
# end; the repository's corpus is never written: copy a reproducer there by hand, after mending its fault.
# Out-of-memory cases, timeouts and crashes are kept in fuzz-work/TARGET/findings without stopping the
# campaign; the last lines say how many inputs ran, the coverage reached and what was found.
# PV_FUZZ_WORKERS (default 1) runs that many processes at once; PV_FUZZ_JOBS (default 3) builds with that
# many; extra arguments after MINUTES go to libFuzzer as they are.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET MINUTES [libFuzzer options...]" >&2
  exit 2
fi
target="$1" minutes="$2"
shift 2
seeds="$here/tests/fuzz/corpus/$target"
if [ ! -d "$seeds" ]; then
  echo "run.sh: no target '$target' (no folder $seeds)" >&2
  exit 2
fi
build="${PV_FUZZ_BUILD:-$here/build-fuzz}"
work="${PV_FUZZ_WORK:-$here/fuzz-work}/$target"
workers="${PV_FUZZ_WORKERS:-1}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_COMPILER=clang \
    -DPV_FUZZ=ON -DPV_BUILD_APP=OFF -DPV_BUILD_BENCH=OFF -DPV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${PV_FUZZ_JOBS:-3}" --target "fuzz_$target"

mkdir -p "$work/corpus" "$work/findings"
fresh="$(mktemp -d "$work/new.XXXXXX")"
trap 'rm -rf "$fresh"' EXIT
dict=()
[ -f "$here/tests/fuzz/$target.dict" ] && dict=("-dict=$here/tests/fuzz/$target.dict")
log="$work/campaign-$(date +%Y%m%d-%H%M%S).log"

# Fork mode keeps going past an out-of-memory case, a timeout or a crash, each saved under findings/.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0}"
(cd "$work" && "$build/tests/fuzz/fuzz_$target" -fork="$workers" -ignore_ooms=1 -ignore_timeouts=1 -ignore_crashes=1 \
  -max_total_time=$((minutes * 60)) -rss_limit_mb=2560 -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "${dict[@]}" "$@" "$fresh" "$work/corpus" "$seeds") 2>&1 | tee "$log" |
  grep -E '^#[0-9]+: |INFO: (exiting|fuzzed)|ERROR|==[0-9]+==' || true

# Only what adds coverage to the local corpus is kept.
"$build/tests/fuzz/fuzz_$target" -merge=1 "$work/corpus" "$fresh" >>"$log" 2>&1 || true
last="$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)"
echo "campaign $target, $minutes min: $last"
echo "local corpus: $(find "$work/corpus" -type f | wc -l) inputs; findings: $(find "$work/findings" -type f | wc -l) in $work/findings; log $log"
