#!/bin/sh
# Our sigma-10 blur next to OpenCV's multi-threaded GaussianBlur on the same photo, in the same run.
# Usage: bench/peers/filters_peers.sh [BUILD_DIR]   (BUILD_DIR holds bench/bench_filters; default: build)
# OpenCV is only a measuring tool here: it is installed on demand and is not a dependency of the program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
bench="$build/bench/bench_filters"
photo=${PV_TESTDATA_DIR:-$root/../shared/testdata}/photos/digikam-lake-4032x3024.jpg
sigma=10
rounds=5

[ -x "$bench" ] || { echo "missing $bench: build the bench_filters target first" >&2; exit 1; }
[ -f "$photo" ] || { echo "missing $photo" >&2; exit 1; }
# The distribution's Python: apt installs the OpenCV module for it, not for any other python3 first in PATH.
py=/usr/bin/python3
if ! "$py" -c 'import cv2' 2>/dev/null; then
  echo "installing python3-opencv (measuring tool only)" >&2
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y python3-opencv >&2 || { $sudo apt-get update >&2 && $sudo apt-get install -y python3-opencv >&2; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Rounds alternate the two so that both see the same machine load; the table shows medians over rounds.
# Our figure per round is Google Benchmark's mean over its iterations; OpenCV's is the median of 3 calls.
i=0
while [ $i -lt $rounds ]; do
  "$bench" --benchmark_filter="BM_Blur/sigma:$sigma/" --benchmark_min_time=0.3 --benchmark_format=json \
    >"$tmp/ours$i.json" 2>/dev/null
  "$py" "$here/blur_opencv.py" "$photo" "$sigma" 3 >"$tmp/opencv$i.json"
  i=$((i + 1))
done

"$py" - "$tmp" "$rounds" <<'PY'
import json, statistics, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
ours, cv_bgr, cv_bgra = {}, [], []
for i in range(rounds):
    for b in json.load(open(f"{tmp}/ours{i}.json"))["benchmarks"]:
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours.setdefault(int(b["workers"]), []).append(b["real_time"] * unit)
    cv = json.load(open(f"{tmp}/opencv{i}.json"))
    cv_bgr.append(cv["bgr"]["median_s"])
    cv_bgra.append(cv["bgra"]["median_s"])
w, h = cv["width"], cv["height"]
mp = w * h / 1e6
ref = statistics.median(cv_bgr)
print(f"Gaussian blur sigma {cv['sigma']:g} on {w}x{h} ({mp:.1f} MP), median of {rounds} alternating rounds")
print(f"{'implementation':46} {'time (ms)':>10} {'ms/MP':>8} {'vs OpenCV BGR':>14}")
def row(name, t):
    print(f"{name:46} {t*1e3:10.1f} {t*1e3/mp:8.2f} {t/ref:13.2f}x")
row(f"OpenCV {cv['opencv']} GaussianBlur BGR, {cv['threads']} threads", ref)
row(f"OpenCV {cv['opencv']} GaussianBlur BGRA, {cv['threads']} threads", statistics.median(cv_bgra))
for wk in sorted(ours, reverse=True):
    row(f"Pictaverne gfx::blur BGRA premul, {wk} worker{'s' if wk > 1 else ''}", statistics.median(ours[wk]))
PY
