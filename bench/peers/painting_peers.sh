#!/usr/bin/env bash
# Our painting effects (watercolor, watercolor 2 and oil pastel at their default sliders, and the
# brush-stroke frame as the frame panel asks for it) next to ImageMagick's oil paint (-paint 4) and
# G'MIC's painting filter (fx_painting) on the same photo, in the same run.
# Usage: bench/peers/painting_peers.sh [BUILD_DIR]   (BUILD_DIR holds bench/bench_painting_*; default: build)
#        ROUNDS=3 bench/peers/painting_peers.sh ...   (medians over rounds; default 1 round)
# The peers are measuring tools only, not dependencies of the program: scripts/install-deps.sh does not
# install them. A missing one is skipped with the apt-get line that installs it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
photo="${PV_TESTDATA_DIR:-$root/../shared/testdata}/photos/digikam-lake-4032x3024.jpg"
rounds="${ROUNDS:-1}"

[[ -f "$photo" ]] || { echo "photo not found: $photo" >&2; exit 1; }
for b in bench_painting_1 bench_painting_2 bench_painting_3 bench_painting_frame; do
  [[ -x "$build/bench/$b" ]] || { echo "benchmark not built: $build/bench/$b" >&2; exit 1; }
done

have_convert=1 have_gmic=1
command -v convert > /dev/null || { have_convert=0; echo "skipping ImageMagick: install it with 'sudo apt-get install imagemagick'" >&2; }
command -v gmic > /dev/null || { have_gmic=0; echo "skipping G'MIC: install it with 'sudo apt-get install gmic'" >&2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Wall-clock milliseconds of one run of the command (its output discarded).
wall_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" > /dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

# Ours: Google Benchmark's real time of one final run on the whole photo (after one untimed warm-up run).
ours() {  # name binary filter
  "$build/bench/$2" --benchmark_filter="$3" --benchmark_min_time=0.01 --benchmark_format=json 2> /dev/null |
    /usr/bin/python3 -c 'import json,sys
b=[x for x in json.load(sys.stdin)["benchmarks"] if x.get("run_type","iteration")=="iteration"][0]
u={"ms":1,"us":1e-3,"ns":1e-6,"s":1e3}[b["time_unit"]]
print(round(b["real_time"]*u))' | sed "s/^/$1 /" >> "$tmp/times"
}

# Rounds alternate ours and the peers, so that all see the same machine load.
for ((r = 0; r < rounds; r++)); do
  ours "watercolor-300" bench_painting_1 'BM_FinalRun/300/30/40/40/100/20/'
  ours "watercolor2-301" bench_painting_2 'BM_Watercolor2FinalRun/90/20/60/20/55/'
  ours "oilpastel-302" bench_painting_3 'BM_FinalRun/302/10/70/30/30/100/'
  ours "frame-900" bench_painting_frame 'BM_BrushstrokesFrame/width:20/brush:40/'
  if ((have_convert)); then
    echo "im-identity $(wall_ms convert "$photo" -quality 92 "$tmp/im.jpg")" >> "$tmp/times"
    echo "im-paint4 $(wall_ms convert "$photo" -paint 4 -quality 92 "$tmp/im.jpg")" >> "$tmp/times"
  fi
  if ((have_gmic)); then
    echo "gmic-identity $(wall_ms gmic "$photo" -o "$tmp/gm.jpg,92")" >> "$tmp/times"
    echo "gmic-painting $(wall_ms gmic "$photo" fx_painting 3,1.5,1.5 -o "$tmp/gm.jpg,92")" >> "$tmp/times"
  fi
done

/usr/bin/python3 - "$tmp/times" "$rounds" "$(convert -version 2> /dev/null | head -1 | cut -d' ' -f3 || true)" \
  "$(gmic -version 2> /dev/null | sed 's/\x1b\[[0-9;]*m//g' | grep -o 'Version [0-9.]*' | head -1 || true)" << 'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ms = line.split()
    times.setdefault(name, []).append(int(ms))
rounds, im_version, gmic_version = sys.argv[2], sys.argv[3], sys.argv[4]
mp = 4032 * 3024 / 1e6
med = {k: statistics.median(v) for k, v in times.items()}
ref = med.get("im-paint4")
print(f"Painting on the 4032x3024 photo ({mp:.1f} MP), median of {rounds} round(s); the machine may be shared: compare within a run")
print(f"{'implementation':58} {'time (ms)':>10} {'ms/MP':>8} {'vs -paint 4':>12}")
rows = [
    ("watercolor-300", "Pictaverne watercolor (300), default sliders"),
    ("watercolor2-301", "Pictaverne watercolor 2 (301), default sliders"),
    ("oilpastel-302", "Pictaverne oil pastel (302), default sliders"),
    ("frame-900", "Pictaverne brush-stroke frame (900), margin 20, brush 40"),
    ("im-paint4", f"ImageMagick {im_version} convert -paint 4 (incl. decode+encode)"),
    ("im-identity", f"ImageMagick {im_version} convert, decode+encode only"),
    ("gmic-painting", f"G'MIC {gmic_version.replace('Version ', '')} fx_painting 3,1.5,1.5 (incl. decode+encode)"),
    ("gmic-identity", f"G'MIC {gmic_version.replace('Version ', '')}, decode+encode only"),
]
for key, label in rows:
    if key not in med:
        continue
    t = med[key]
    ratio = f"{t / ref:11.2f}x" if ref else f"{'-':>12}"
    print(f"{label:58} {t:10.0f} {t / mp:8.1f} {ratio}")
PY
