#!/bin/sh
# Frame-loop figures under Xvfb on the software renderer, with the machine's load average:
# start-up with a cold and a warm atlas cache, idle CPU, and Ctrl+S typed by xdotool under slow
# frames. Usage: bench/gui_frameloop/run.sh [build folder, default build/rel]
set -e
BIN="${1:-build/rel}/bench/gui_frameloop/bench_frame_loop"
CACHE="$(mktemp -d)"
trap 'rm -rf "$CACHE"' EXIT
run() { xvfb-run -a -s "-screen 0 1920x1200x24" "$BIN" "$@" 2>/dev/null | grep -v '^\[\|^GLFW\|^Window'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cold cache: $(run startup "$CACHE")"
echo "warm cache: $(run startup "$CACHE")"
echo "idle: $(run idle 10)"
for ms in 0 100 300; do echo "hotkeys: $(run hotkeys $ms)"; done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
