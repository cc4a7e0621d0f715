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
# error, or the crash log of a run that failed to start or did not shut down.
marker=$(mktemp)
./zorvania && status=0 || status=$?
logs=()
while IFS= read -r log; do logs+=("build/run/bin/${log#./}"); done < <(
  find ./Datas -maxdepth 1 \( -name zorvania4.log -o -name 'ZorLog_*.log' \) -newer "$marker" | sort)
rm -f "$marker"
if [ "${#logs[@]}" != 0 ]; then
  echo "zorvania ended with exit code $status; it left ${logs[*]}"
else
  echo "zorvania ended with exit code $status and left no run log (it keeps one when" \
    "build/run/bin/Datas/Zorvania4.cfg has LogFile = true)"
fi
exit "$status"
