#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Pictaverne (optionally with a picture).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DPV_BUILD_TESTS=OFF -DPV_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-release" --target pictaverne
exec "$here/build-release/pictaverne" "$@"
