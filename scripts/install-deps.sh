#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: asks apt only for what is missing, so a second run is offline and quick.
# Every name must be a real package, not a virtual one, or it is never found installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-svg-dev qt6-base-dev-tools qt6-translations-l10n
  libcairo2-dev libpixman-1-dev libpango1.0-dev librsvg2-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libtiff-dev zlib1g-dev
  libtbb-dev libzip-dev libcurl4-openssl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format clang-tidy clang-14 libclang-rt-14-dev lld
  fonts-inter fonts-liberation2 fonts-dejavu-core fonts-wqy-zenhei
  imagemagick python3-pil libjpeg-turbo-progs libimage-exiftool-perl webp
  mate-backgrounds
  xvfb xauth x11-apps locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# --check: only say what is missing. After an install nothing may be: a name apt resolves to another
# package (a virtual one) would never count as installed and send every run back to the network.
if [ "${1:-}" = "--check" ]; then
  echo "Not installed: ${missing[*]}"
  exit 1
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
