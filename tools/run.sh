#!/usr/bin/env bash
# Sets up, builds and runs the program on the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$(pwd)/.ccache}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target zorvania sample
cd build/run/bin
exec ./zorvania
