#!/bin/sh
# Builds the installer and lays out setup with its payload (voskel, libtorvane.so, the WebGPU
# library, the resources and payload.manifest) in <build-dir>/payload.
#   scripts/make-payload.sh [build-dir]   (default: build/rel, configured in Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/rel}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSKEL_BUILD_TESTS=OFF
fi
cmake --build "$build" --target setup_payload
echo "payload: $build/payload (run $build/payload/setup)"
