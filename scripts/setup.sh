#!/usr/bin/env bash
# Installs every system package the build, the tests and the benchmarks need.
# Idempotent: quiet and quick when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkgconf lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libpolyclipping-dev nlohmann-json3-dev libtbb-dev liblz4-dev
  libglfw3-dev libxrandr-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libfreetype-dev
  fonts-dejavu-core fonts-dejavu-extra libfontconfig-dev xvfb xauth xdotool tesseract-ocr
  linuxcnc-uspace
  python3-ezdxf python3-shapely
  imagemagick
  qpdf poppler-utils librecad
  clang-format-14
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  "$(dirname "${BASH_SOURCE[0]}")/fetch-dawn.sh"
  "$(dirname "${BASH_SOURCE[0]}")/fetch-nanosvg.sh"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
"$(dirname "${BASH_SOURCE[0]}")/fetch-dawn.sh"
"$(dirname "${BASH_SOURCE[0]}")/fetch-nanosvg.sh"
