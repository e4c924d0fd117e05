#!/usr/bin/env bash
# Times the stock libjpeg-turbo command-line tools on the 12-megapixel photo next to our codec benchmark.
# Usage: bench/peers/codec_peers.sh [BUILD_DIR]   (BUILD_DIR holds bench/bench_codec; default: build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bench="${1:-$root/build}/bench/bench_codec"
photo="${PV_TESTDATA_DIR:-$root/../shared/testdata}/photos/digikam-lake-4032x3024.jpg"
runs=5

for tool in djpeg cjpeg; do
  command -v "$tool" > /dev/null || { echo "$tool not found (package libjpeg-turbo-progs)" >&2; exit 1; }
done
[[ -x "$bench" ]] || { echo "benchmark not built: $bench" >&2; exit 1; }
[[ -f "$photo" ]] || { echo "photo not found: $photo" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
djpeg "$photo" > "$tmp/photo.ppm"

# Median wall-clock milliseconds of $runs runs of the given command.
median_ms() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > /dev/null
    t1=$(date +%s%N)
    times+=("$(( (t1 - t0) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.1f", $1 / 1000 }'
}

djpeg_ms=$(median_ms djpeg "$photo")
cjpeg_ms=$(median_ms cjpeg -quality 92 "$tmp/photo.ppm")

# Our figures: median real time of $runs repetitions, in milliseconds.
"$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2> /dev/null > "$tmp/ours.csv"
ours_named() {
  awk -F, -v pat="$1" 'index($1, pat) && index($1, "_median") { print $3; exit }' "$tmp/ours.csv" |
    awk '{ printf "%.1f", $1 }'
}

dec=$(ours_named BM_JpegDecode)
enc=$(ours_named BM_JpegEncodeQ92)
png1=$(ours_named BM_PngEncodeLevel1)
png6=$(ours_named BM_PngEncodeLevel6)
webp=$(ours_named BM_WebPEncodeQ80)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }

printf '%-26s %12s %12s %8s\n' "operation (4032x3024)" "peer ms" "ours ms" "ratio"
printf '%-26s %12s %12s %8s\n' "JPEG decode (djpeg)" "$djpeg_ms" "$dec" "$(ratio "$dec" "$djpeg_ms")"
printf '%-26s %12s %12s %8s\n' "JPEG encode q92 (cjpeg)" "$cjpeg_ms" "$enc" "$(ratio "$enc" "$cjpeg_ms")"
printf '%-26s %12s %12s %8s\n' "PNG encode level 1" "-" "$png1" "-"
printf '%-26s %12s %12s %8s\n' "PNG encode level 6" "-" "$png6" "-"
printf '%-26s %12s %12s %8s\n' "WebP encode q80" "-" "$webp" "-"
echo "peer times are whole-process wall clock (start-up and output to /dev/null included), median of $runs"
