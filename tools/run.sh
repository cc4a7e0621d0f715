#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$(pwd)/.ccache}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target zorvania sample
# The build writes the sample data; the settings file and the configuration only when absent.
cd build/run/bin
# The program opens its window; closing it quits in order. ZORVANIA_HEADLESS=1 runs it without
# one: it then ends by itself after ZORVANIA_QUIT_AFTER_FRAMES idle passes (0 runs until Ctrl-C).
if [ "${ZORVANIA_HEADLESS:-}" = 1 ]; then
  export ZORVANIA_QUIT_AFTER_FRAMES=${ZORVANIA_QUIT_AFTER_FRAMES:-300}
fi
# The logs this run left: the run log after an orderly end, an error report beside it after an
# error, or the crash log of a run that failed to start or did not shut down. They are told by
# name and identity, not by time against the start: a file system may keep times to the second
# or two, and a start that fails writes its crash log within the same second.
list_logs() {
  { find ./Datas -maxdepth 1 \( -name zorvania4.log -o -name 'ZorLog_*.log' \) -printf '%f %i %s %T@\n' 2>/dev/null ||
    true; } | LC_ALL=C sort
}
before=$(list_logs)
./zorvania && status=0 || status=$?
logs=()
while read -r log _; do logs+=("build/run/bin/Datas/$log"); done < <(LC_ALL=C comm -13 <(echo "$before") <(list_logs))
if [ "${#logs[@]}" != 0 ]; then
  echo "zorvania ended with exit code $status; it left ${logs[*]}"
else
  echo "zorvania ended with exit code $status and left no run log (it keeps one when" \
    "build/run/bin/Datas/Zorvania4.cfg has LogFile = true)"
fi
exit "$status"
