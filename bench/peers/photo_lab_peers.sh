#!/bin/sh
# Photo lab next to its nearest peers on the 12-megapixel photo, in one run:
#  - effect 404 with a 33-point table against ffmpeg's lut3d (trilinear) and ImageMagick's -hald-clut on a
#    level-8 Hald image made from the same table, and against a plain copy of the picture's pixels;
#  - the Orton filter (glow sigma 40) against ImageMagick's -blur 0x40 alone;
#  - Adjustments at its default sliders;
#  - parsing a 65-point table.
# Usage: bench/peers/photo_lab_peers.sh [BUILD_DIR]   (BUILD_DIR holds bench/bench_lut and
# bench/bench_photo_lab_1; default: build). ffmpeg and ImageMagick are measuring tools only.
# The peers' figures are the filtering alone: the same command without the filter (decoding the raw
# picture and discarding the output) is timed as well and subtracted.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
data=${PV_TESTDATA_DIR:-$root/../shared/testdata}
photo=$data/photos/digikam-lake-4032x3024.jpg
table=$data/luts/kdenlive-BLUE_TINT-33.cube
rounds=3
py=/usr/bin/python3
magick=/usr/bin/convert

for b in bench_lut bench_photo_lab_1; do
  [ -x "$build/bench/$b" ] || { echo "missing $build/bench/$b: build it first" >&2; exit 1; }
done
[ -f "$photo" ] && [ -f "$table" ] || { echo "missing $photo or $table" >&2; exit 1; }
if ! command -v ffmpeg >/dev/null || ! [ -x "$magick" ]; then
  echo "installing ffmpeg and imagemagick (measuring tools only)" >&2
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y ffmpeg imagemagick >&2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
size=$("$magick" identify -format '%wx%h' "$photo" 2>/dev/null || identify -format '%wx%h' "$photo")
# Both peers read the same raw BGRA pixels, so no JPEG decoding hides in their figures.
"$magick" "$photo" -alpha set "$tmp/photo.rgba"
"$magick" "$photo" "$tmp/photo.miff"
ffmpeg -v error -f lavfi -i haldclutsrc=8 -vf "lut3d=file=$table:interp=trilinear" -frames:v 1 -y "$tmp/hald.png"

raw="-v error -f rawvideo -pix_fmt rgba -s $size -i $tmp/photo.rgba"
i=0
while [ $i -lt $rounds ]; do
  "$build/bench/bench_lut" --benchmark_filter='BM_(ApplyLUT33/0|GradePixels33/0|CopyPixels|ParseCube65)' \
    --benchmark_min_time=0.5 --benchmark_format=json >"$tmp/lut$i.json" 2>/dev/null
  "$build/bench/bench_photo_lab_1" --benchmark_filter='BM_FinalRun/(400/40/25/50/50/40|401/52/52/55/15/52)/' \
    --benchmark_min_time=0.5 --benchmark_format=json >"$tmp/lab$i.json" 2>/dev/null
  # shellcheck disable=SC2086
  "$py" "$here/time_command.py" 3 -- \
    ffmpeg $raw -vf "lut3d=file=$table:interp=trilinear" -f null - --- \
    ffmpeg $raw -vf null -f null - --- \
    "$magick" "$tmp/photo.miff" "$tmp/hald.png" -hald-clut null: --- \
    "$magick" "$tmp/photo.miff" -blur 0x40 null: --- \
    "$magick" "$tmp/photo.miff" null: >"$tmp/peers$i.json"
  i=$((i + 1))
done

"$py" - "$tmp" "$rounds" "$size" <<'PY'
import json, statistics, sys
tmp, rounds, size = sys.argv[1], int(sys.argv[2]), sys.argv[3]
w, h = map(int, size.split("x"))
mp = w * h / 1e6
ours = {}
for i in range(rounds):
    for f in ("lut", "lab"):
        for b in json.load(open(f"{tmp}/{f}{i}.json"))["benchmarks"]:
            unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            ours.setdefault(b["name"], []).append(b["real_time"] * unit)
peers = [json.load(open(f"{tmp}/peers{i}.json")) for i in range(rounds)]
med = lambda xs: statistics.median(xs)
p = [med([r[k] for r in peers]) for k in range(5)]
ff, im_hald, im_blur = p[0] - p[1], p[2] - p[4], p[3] - p[4]
def find(prefix):
    for k, v in ours.items():
        if k.startswith(prefix):
            return med(v)
    return float("nan")
copy = find("BM_CopyPixels")
print(f"Photo lab on {w}x{h} ({mp:.1f} MP), medians of {rounds} alternating rounds; peers: filter time net of I/O")
print(f"{'what':58} {'ms':>9} {'vs ours':>8}")
def row(name, t, ref):
    print(f"{name:58} {t*1e3:9.1f} {t/ref:7.2f}x")
lut = find("BM_ApplyLUT33/0")
grade = find("BM_GradePixels33/0")
row("effect 404, 33-point table, whole final run", lut, lut)
row("  its pixel pass alone", grade, lut)
row("  plain copy of the pixels (one thread)", copy, lut)
row("ffmpeg lut3d trilinear (net)", ff, lut)
row("ImageMagick -hald-clut, level 8 (net)", im_hald, lut)
orton = find("BM_FinalRun/400/")
row("Orton filter, glow sigma 40, final run", orton, orton)
row("ImageMagick -blur 0x40 alone (net)", im_blur, orton)
adj = find("BM_FinalRun/401/")
row("Adjustments at the defaults, final run", adj, adj)
row("parse a 65-point .cube (274,625 lines)", find("BM_ParseCube65"), find("BM_ParseCube65"))
print(f"raw peer commands (ms): ffmpeg lut3d {p[0]*1e3:.0f}, ffmpeg copy {p[1]*1e3:.0f}, "
      f"IM hald {p[2]*1e3:.0f}, IM blur {p[3]*1e3:.0f}, IM copy {p[4]*1e3:.0f}")
PY
