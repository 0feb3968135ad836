#!/usr/bin/env bash
# Builds the benchmarks in Release (a separate build folder) and runs them.
# Usage: scripts/bench.sh [seconds-per-instance]   (default 30)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-"$root/build/bench"}
budget=${1:-30}
out=${BENCH_OUT:-"$root/build/bench-results"}

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVOSKEL_BUILD_TESTS=OFF -DVOSKEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$out"
shopt -s nullglob
for exe in "$build"/bench/*/bench_*; do
  [[ -x "$exe" && -f "$exe" ]] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.2 | tee "$out/$(basename "$exe").txt"
done
if [[ -x "$build/bench/esicup/esicup_bench" ]]; then
  "$build/bench/esicup/esicup_bench" --data "$root/../shared/benchdata/esicup" \
    --budget "$budget" --out "$out/esicup" | tee "$out/esicup.txt"
fi
