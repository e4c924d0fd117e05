#!/bin/sh
# Our cartoon effect next to G'MIC's "cartoon" command on the same photo, in the same run.
# Usage: bench/peers/cartoon_peers.sh [BUILD_DIR]   (BUILD_DIR holds bench/bench_cartoon; default: build)
# G'MIC is only a measuring tool here: it is installed on demand and is not a dependency of the program.
# The two do not make the same picture; the figures compare the cost of one cartoon rendering each,
# with default settings, the photo already decoded (G'MIC's own tic/toc around its command).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
bench="$build/bench/bench_cartoon"
photo=${PV_TESTDATA_DIR:-$root/../shared/testdata}/photos/digikam-lake-4032x3024.jpg
rounds=3

[ -x "$bench" ] || { echo "missing $bench: build the bench_cartoon target first" >&2; exit 1; }
[ -f "$photo" ] || { echo "missing $photo" >&2; exit 1; }
if ! command -v gmic >/dev/null 2>&1; then
  echo "installing gmic (measuring tool only)" >&2
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y gmic >&2 || { $sudo apt-get update >&2 && $sudo apt-get install -y gmic >&2; }
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Rounds alternate the two so that both see the same machine load; the table shows medians over rounds.
i=0
while [ $i -lt $rounds ]; do
  "$bench" --benchmark_filter='BM_FinalRun/501/30/55/85/40/20/' --benchmark_min_time=1 \
    --benchmark_format=json >"$tmp/ours$i.json" 2>/dev/null
  gmic "$photo" tic cartoon 3,200,20,0.25,1.5,8 toc rm 2>&1 | sed -n 's/.*Elapsed time: \([0-9.]*\) s.*/\1/p' \
    >"$tmp/gmic$i.txt"
  i=$((i + 1))
done

python3 - "$tmp" "$rounds" <<'PY'
import json, statistics, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
ours, peer = [], []
for i in range(rounds):
    for b in json.load(open(f"{tmp}/ours{i}.json"))["benchmarks"]:
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours.append(b["real_time"] * unit)
    peer.append(float(open(f"{tmp}/gmic{i}.txt").read().split()[0]))
mp = 4032 * 3024 / 1e6
ref = statistics.median(peer)
print(f"Cartoon on 4032x3024 ({mp:.1f} MP), default settings, median of {rounds} alternating rounds")
print(f"{'implementation':46} {'time (ms)':>10} {'ms/MP':>8} {'vs G`MIC':>9}")
def row(name, t):
    print(f"{name:46} {t*1e3:10.1f} {t*1e3/mp:8.2f} {t/ref:8.2f}x")
row("G'MIC cartoon 3,200,20,0.25,1.5,8", ref)
row("Pictaverne effect 501 (30,55,85,40,20)", statistics.median(ours))
PY
