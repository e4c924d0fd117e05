#!/usr/bin/env bash
# Every effect with all five slider values at each given value (default: the ends of int, then 100),
# through pv-apply: wall time and peak memory, one line per run. What a script or a parameter file can
# ask of an effect at worst, against what its sliders' tops cost.
#
#   [PV_EFFECTS="300 202"] bench/slider-ends.sh BUILD_DIR PHOTO [VALUE...]
# PV_EFFECTS limits the run to the effects it names (all of them by default).
set -euo pipefail
build="$1" photo="$2"
shift 2
values=("$@")
[ ${#values[@]} -gt 0 ] || values=(2147483647 -2147483648 100)
effects=(${PV_EFFECTS:-100 101 102 103 104 105 106 200 201 202 203 204 205 300 301 302 303 304 305 306 307 400 401 402 403 404
         500 501 502 503})
out="$(mktemp --suffix=.png)"
trap 'rm -f "$out"' EXIT
for e in "${effects[@]}"; do
  for v in "${values[@]}"; do
    r=$({ /usr/bin/time -f "%e s %M KB" "$build/bench/pv-apply" "$photo" "$out" "$e" "$v" "$v" "$v" "$v" "$v" \
          >/dev/null; } 2>&1 | tail -1) || true
    echo "$e all at $v: $r"
  done
done
