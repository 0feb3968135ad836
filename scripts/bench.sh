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
# ESICUP strip packing: GREEDY and every optimizer mode this build has, each with the budget
# above per instance (AUTO at the program's default 10 s); one CSV per mode plus a combined
# table, layouts as JSON and SVG, and a mode-by-mode summary against the reference densities.
esicup="$build/bench/esicup/esicup_bench"
if [[ -x "$esicup" ]]; then
  data="$root/../shared/benchdata/esicup"
  table="$out/esicup.csv"
  : >"$table"
  for mode in $("$esicup" --list-modes); do
    # AUTO is measured as the program runs it by default: with its default 10 s.
    mode_budget=$budget
    [[ $mode == AUTO ]] && mode_budget=10
    echo "== esicup $mode (budget ${mode_budget}s)"
    "$esicup" --data "$data" --budget "$mode_budget" --mode "$mode" --out "$out/esicup" \
      | tee "$out/esicup_$mode.txt" || true
    csv="$out/esicup/esicup_$mode.csv"
    if [[ -f "$csv" ]]; then
      if [[ -s "$table" ]]; then tail -n +2 "$csv" >>"$table"; else cat "$csv" >"$table"; fi
    fi
  done
  echo "ESICUP table: $table"
  # Last, so it is what the run ends with: each mode's mean ratio to the reference densities.
  if [[ -s "$table" ]]; then
    echo
    "$esicup" --summary "$table" | tee "$out/esicup_summary.txt" || true
  fi
fi
