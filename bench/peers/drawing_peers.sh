#!/bin/sh
# Drawing and ink effects at their default sliders next to the nearest peers on the 12-megapixel photo,
# in one run: ImageMagick -sketch and -charcoal, OpenCV pencilSketch.
# Usage: bench/peers/drawing_peers.sh [BUILD_DIR] [ASSET_BUNDLE]   (BUILD_DIR holds bench/bench_drawing_1..4;
# default: build; the pencil sketch reads its texture from the asset bundle, default BUILD_DIR's).
# PV_ROUNDS sets the number of rounds (default 3).
# ImageMagick and OpenCV are measuring tools only. ImageMagick's figures are net of reading the raw
# picture (the same command without the operator is subtracted).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
export PICTAVERNE_ASSETS=${2:-${PICTAVERNE_ASSETS:-$(find "$build" -name 'pictaverne-assets*.zip' -o -name 'assets.zip' | head -n 1)}}
photo=${PV_TESTDATA_DIR:-$root/../shared/testdata}/photos/digikam-lake-4032x3024.jpg
rounds=${PV_ROUNDS:-3}  # ImageMagick's sketch takes minutes a round on this photo
py=/usr/bin/python3
magick=/usr/bin/convert

for b in 1 2 3 4; do
  [ -x "$build/bench/bench_drawing_$b" ] || { echo "missing $build/bench/bench_drawing_$b: build it first" >&2; exit 1; }
done
[ -f "$photo" ] || { echo "missing $photo" >&2; exit 1; }
if ! "$py" -c 'import cv2' 2>/dev/null || ! [ -x "$magick" ]; then
  echo "installing python3-opencv and imagemagick (measuring tools only)" >&2
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y python3-opencv imagemagick >&2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
"$magick" "$photo" "$tmp/photo.miff"

ours() {  # bench number, filter, output
  "$build/bench/bench_drawing_$1" --benchmark_filter="$2" --benchmark_min_time=0.3 --benchmark_format=json \
    >"$3" 2>/dev/null
}
i=0
while [ $i -lt $rounds ]; do
  ours 1 'BM_FinalRun/100/20/50/65/5/80/' "$tmp/d1_$i.json"
  ours 2 'BM_FinalRun/(101|102/20/80/30/25/0)/' "$tmp/d2_$i.json"
  ours 3 'BM_FinalRun/(200/50/50/0/0/0|202/65/70/30/5/40)/' "$tmp/d3_$i.json"
  ours 4 'BM_FinalRun/(203/10/0/100/50/60|204/55/45/50/45/45)/' "$tmp/d4_$i.json"
  "$py" "$here/time_command.py" 2 -- \
    "$magick" "$tmp/photo.miff" -sketch 0x20+120 null: --- \
    "$magick" "$tmp/photo.miff" -charcoal 2 null: --- \
    "$magick" "$tmp/photo.miff" null: >"$tmp/im$i.json"
  "$py" "$here/sketch_opencv.py" "$photo" 3 >"$tmp/cv$i.json"
  i=$((i + 1))
done

"$py" - "$tmp" "$rounds" <<'PY'
import glob, json, re, statistics, sys
tmp, rounds = sys.argv[1], int(sys.argv[2])
names = {"100": "Pencil sketch 1", "101": "Pencil sketch 2", "102": "Pencil sketch 3", "200": "Black & white ink",
         "202": "Felt-tip pen", "203": "Comic print", "204": "Crosshatch"}
ours = {}
for f in glob.glob(f"{tmp}/d*.json"):
    for b in json.load(open(f))["benchmarks"]:
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours.setdefault(re.match(r"BM_FinalRun/(\d+)", b["name"]).group(1), []).append(b["real_time"] * unit)
im = [json.load(open(f"{tmp}/im{i}.json")) for i in range(rounds)]
cv = [json.load(open(f"{tmp}/cv{i}.json")) for i in range(rounds)]
w, h = cv[0]["width"], cv[0]["height"]
med = statistics.median
base = med([r[2] for r in im])
print(f"Drawing and ink at default sliders on {w}x{h} ({w*h/1e6:.1f} MP), medians of {rounds} rounds")
print(f"{'what':48} {'ms':>9}")
for k in sorted(ours):
    print(f"{names.get(k, k) + ' (' + k + '), final run':48} {med(ours[k])*1e3:9.1f}")
print(f"{'ImageMagick -sketch 0x20+120 (net)':48} {(med([r[0] for r in im]) - base)*1e3:9.1f}")
print(f"{'ImageMagick -charcoal 2 (net)':48} {(med([r[1] for r in im]) - base)*1e3:9.1f}")
print(f"{'OpenCV ' + cv[0]['opencv'] + ' pencilSketch, ' + str(cv[0]['threads']) + ' threads':48} "
      f"{med([c['median_s'] for c in cv])*1e3:9.1f}")
PY
