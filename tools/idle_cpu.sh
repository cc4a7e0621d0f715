#!/usr/bin/env bash
# The idle program's share of a core in a view, in its window on a virtual display: starts Xvfb,
# runs the program from its folder (the zorvania and sample targets built), skips the logo,
# starts a new game from profile 1, waits in the first view and reads the process's CPU time
# (every thread's) over the measured seconds. The headless figure is zor_bench's
# BM_IdleViewCpuShare, which runs the view driver at the program's pace.
#
#   tools/idle_cpu.sh [program folder, default build/dev/bin]
# ZOR_IDLE_DISPLAY (default 58) is the X display number, ZOR_IDLE_SECONDS (default 10) the time.
set -euo pipefail
folder=$(cd "${1:-build/dev/bin}" && pwd)
display=":${ZOR_IDLE_DISPLAY:-58}"
seconds=${ZOR_IDLE_SECONDS:-10}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install xvfb xdotool)" >&2; exit 2; }
done

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1

cd "$folder"
DISPLAY=$display ./zorvania >/dev/null 2>&1 &
pid=$!
export DISPLAY=$display
# The window, then the logo skipped and a new game on profile 1 (the start page's first button).
for _ in $(seq 50); do
  window=$(xdotool search --name "Zorvania" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "${window:-}" ] || { echo "the program's window did not open" >&2; exit 1; }
sleep 2
xdotool key --window "$window" space
sleep 2
# The game's cursor starts at the top left and follows the mouse's relative motion.
for _ in $(seq 10); do
  xdotool mousemove_relative -- 40 19
  sleep 0.1
done
sleep 0.3
xdotool click 1
sleep 5

xwd -root -display "$display" -out /tmp/idle_cpu_view.xwd 2>/dev/null || true
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "idle in a view, in a window under Xvfb: %.1f%% of a core over %.1f s\n", 100 * t / hz / (e - s), e - s }'
