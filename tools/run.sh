#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$(pwd)/.ccache}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target zorvania sample
cd build/run/bin
# Until the game window lands the program runs headless: it ends by itself after
# ZORVANIA_QUIT_AFTER_FRAMES idle passes (0 runs until Ctrl-C, which also quits in order).
export ZORVANIA_HEADLESS=${ZORVANIA_HEADLESS:-1}
export ZORVANIA_QUIT_AFTER_FRAMES=${ZORVANIA_QUIT_AFTER_FRAMES:-2000}
./zorvania && status=0 || status=$?
echo "zorvania ended with exit code $status; its run log is build/run/bin/Datas/zorvania4.log"
exit "$status"
