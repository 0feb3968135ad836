#!/usr/bin/env bash
# Builds the program voskel in Release and starts it.
# Usage: scripts/run.sh            (needs a display; without one: xvfb-run -a scripts/run.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-"$root/build/release"}

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target voskel
exec "$build/app/voskel" "$@"
