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
./zorvania && status=0 || status=$?
echo "zorvania ended with exit code $status; its run log is build/run/bin/Datas/zorvania4.log"
exit "$status"
