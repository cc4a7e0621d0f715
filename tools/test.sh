#!/usr/bin/env bash
# Builds and runs the whole test suite twice (plain with g++, then under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang), then runs every fuzz target within one time budget. The
# sanitizer build also builds the fuzz targets, so the sanitized code is compiled once.
# FUZZ_TOTAL_SECONDS is how long the fuzz step runs, its targets side by side on every core
# (default 300; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_total=${FUZZ_TOTAL_SECONDS:-300}
export CCACHE_DIR=${CCACHE_DIR:-$root/.ccache}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Every tool the run calls, named now rather than by a test or a step that fails half an hour in:
# without llvm's symbolizer, for one, the sanitizers' reports name no function and the leak
# suppressions, which match function names, match nothing. tools/deps.sh installs them all.
missing=()
for tool in cmake ninja g++ clang clang++ ld.lld llvm-symbolizer xvfb-run Xvfb xauth pgrep; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
# The fuzz step measures replays with it (package time).
[ -x /usr/bin/time ] || missing+=(/usr/bin/time)
# The tests that read numbers under a decimal comma skip without it.
locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8' || missing+=("the locale fr_FR.UTF-8")
if [ "${#missing[@]}" != 0 ]; then
  echo "tools/test.sh: missing ${missing[*]} (bash tools/deps.sh installs them)" >&2
  exit 2
fi

run_suite() {
  local dir=$1; shift
  # LLVM's linker: the sanitizer build links the test program and every fuzz target with the whole
  # engine, each in a fifth of the time the default linker takes.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The SDL tests need a display: give the whole suite a virtual one. The tests that drive real
  # windows run on their own afterwards, so that a loaded host does not slow them. The server is
  # never reset: by default it resets whenever its last client leaves, and a test that connects
  # again while a loaded host is still resetting it finds no display.
  local windows='^(SdlBackend|ZorvaniaWindow)\.'
  # The longest tests start first (ctest runs in falling order of the times it recorded), so that
  # none of them starts last and runs on alone; a fresh build folder takes the recorded times.
  local costs=$dir/Testing/Temporary/CTestCostData.txt
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/ctest-costs.txt "$costs"
  fi
  xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure -E "$windows"
  xvfb-run -a -s "-noreset -screen 0 1280x1024x24" \
    ctest --test-dir "$dir" --output-on-failure -R "$windows"
}

echo "== plain build (at ${SECONDS}s)"
# Line tables only (-g1): backtraces keep their functions and lines, and the build takes a third
# less time in g++ than with full debug information.
run_suite build/ci-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
echo "== sanitizer build, with the fuzz targets (at ${SECONDS}s)"
# Line tables only: the sanitizers' reports keep their functions and lines, and the compiles and
# the links of the test program and the fuzz targets take less time than with full debug information.
fuzz_build=OFF
[ "$fuzz_total" = 0 ] || fuzz_build=ON
run_suite build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_BENCH=OFF \
  -DZOR_FUZZ=$fuzz_build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"

if [ "$fuzz_total" != 0 ]; then
  echo "== fuzz targets, ${fuzz_total}s (at ${SECONDS}s)"
  # Absolute paths: a target may change its working folder (the face loader reads relative paths).
  corpus=$root/build/ci-asan/corpus
  rm -rf "$corpus"
  shopt -s nullglob
  # Limits a fault breaks: an input that takes a second or half a gigabyte is a finding (quadratic
  # cost, an allocation the input does not pay for), not a pass. A target's own options come after
  # them, so a target whose library is slow under the sanitizers can be given more time.
  limits=(-timeout=1 -rss_limit_mb=512 -malloc_limit_mb=512)
  # The sanitizer's quarantine of freed blocks (256 MB by default) would alone bring a fast target
  # that runs millions of inputs over the memory limit; a smaller one still catches a use after free.
  export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=64"
  # Those limits are taken on the wall clock: a stop on one is judged by its input replayed alone
  # (its processor time and memory), so that a busy host does not fail the run.
  source tools/fuzzjudge.sh
  findings=$root/build/ci-asan/findings
  rm -rf "$findings"
  fuzzers=(build/ci-asan/bin/fuzz_*)
  # The targets run side by side, one a core: each gets the same share of the cores' time over
  # the step, so two cores give every target what one core gave it in twice the time.
  parallel=$jobs
  [ "$parallel" -le "${#fuzzers[@]}" ] || parallel=${#fuzzers[@]}
  fuzz_seconds=$(( fuzz_total * parallel / ${#fuzzers[@]} ))
  [ "$fuzz_seconds" -ge 1 ] || fuzz_seconds=1
  echo "   ${#fuzzers[@]} targets, ${parallel} at a time, ${fuzz_seconds}s each"
  fuzz_one() {
    local fuzzer=$1 name options=() input
    name=$(basename "$fuzzer")
    mkdir -p "$corpus/$name"
    ZOR_FUZZ_SEED_DIR="$corpus/$name" "$fuzzer" >/dev/null 2>&1 || { echo "$name: cannot write seeds"; return 1; }
    # A target's own options (such as a larger -max_len), one a line, in tests/fuzz/<name>.options.
    if [ -f "tests/fuzz/$name.options" ]; then
      mapfile -t options < <(grep -v -e '^#' -e '^$' "tests/fuzz/$name.options")
    fi
    # Every input kept from an earlier finding runs first, alone, as a regression test.
    for input in "tests/fuzz/regressions/$name"/*; do
      fuzz_replay "$fuzzer" "$input" "${limits[@]}" "${options[@]}" || {
        echo "$name: a kept regression input fails"; return 1; }
    done
    fuzz_target "$fuzzer" "$fuzz_seconds" "$corpus/$name" "$findings/$name" "${limits[@]}" "${options[@]}" || {
      echo "$name found a fault (its input and log are in $findings/$name)"; return 1; }
  }
  # Each target's lines are shown together once it ends; the first failure ends the step.
  logs=$root/build/ci-asan/fuzz-logs
  rm -rf "$logs" && mkdir -p "$logs"
  failed=0
  running=()
  finish_one() {
    local pid=$1 name=$2 status=0
    wait "$pid" || status=$?
    echo "-- $name (${fuzz_seconds}s)"
    cat "$logs/$name"
    [ "$status" = 0 ] || failed=1
  }
  for fuzzer in "${fuzzers[@]}"; do
    [ "$failed" = 0 ] || break
    name=$(basename "$fuzzer")
    fuzz_one "$fuzzer" >"$logs/$name" 2>&1 &
    running+=("$!:$name")
    if [ "${#running[@]}" -ge "$parallel" ]; then
      finish_one "${running[0]%%:*}" "${running[0]#*:}"
      running=("${running[@]:1}")
    fi
  done
  for entry in "${running[@]}"; do finish_one "${entry%%:*}" "${entry#*:}"; done
  [ "$failed" = 0 ] || exit 1
fi
echo "all suites passed in ${SECONDS}s"
