# Fuzzing that a busy host cannot fail. libFuzzer's limits are taken on the wall clock and on the
# whole process: a process the host leaves waiting for a second "times out" on an input that takes
# a millisecond. So when a target stops on a timeout or on memory, the input it saved is replayed
# alone, and it is a finding only when that replay takes more processor time (user + system) or
# more memory than the limits, or fails. Sourced by tools/test.sh and by tests/fuzz/judge_test.sh.

# The value of the last -NAME=value among the arguments, or DEFAULT (libFuzzer's own).
fuzz_flag() {
  local name=$1 value=$2 arg
  shift 2
  for arg in "$@"; do
    case $arg in -"$name"=*) value=${arg#-"$name"=} ;; esac
  done
  echo "$value"
}

# fuzz_replay FUZZER INPUT ARG...: runs INPUT alone under the target's arguments (its limits and
# options), says what it cost, and succeeds when it keeps within the limits.
fuzz_replay() {
  local fuzzer=$1 input=$2
  shift 2
  local seconds rss_mb dir status=0 user sys kb verdict
  seconds=$(fuzz_flag timeout 1200 "$@")
  rss_mb=$(fuzz_flag rss_limit_mb 2048 "$@")
  dir=$(mktemp -d)
  # The processor time limit ends an endless input just past the limit. libFuzzer's own clock
  # stays on, far above any load, only for an input that blocks (it takes no processor time).
  (
    ulimit -t $((seconds + 1))
    exec /usr/bin/time -o "$dir/usage" -f '%U %S %M' "$fuzzer" "$@" -timeout=300 "$input"
  ) >"$dir/log" 2>&1 || status=$?
  read -r user sys kb < <(tail -n 1 "$dir/usage")
  verdict=$(awk -v u="$user" -v s="$sys" -v kb="$kb" -v t="$seconds" -v mb="$rss_mb" -v rc="$status" 'BEGIN {
    printf "%.2f s of processor time (limit %s s), peak %d MB (limit %s MB), exit %s: ", u + s, t, kb / 1024, mb, rc
    if (u + s > t) print "slow alone"
    else if (mb > 0 && kb / 1024 > mb) print "greedy alone"
    else if (rc != 0) print "fails alone"
    else print "within the limits"
  }')
  echo "  $(basename "$input") replayed alone: $verdict"
  [[ $verdict == *"within the limits" ]] || { tail -n 40 "$dir/log"; rm -rf "$dir"; return 1; }
  rm -rf "$dir"
}

# fuzz_target FUZZER SECONDS CORPUS ARTIFACTS ARG...: fuzzes CORPUS for SECONDS under ARG (limits,
# then the target's options), each run's findings in a folder of ARTIFACTS. A stop on a timeout
# or on memory whose input keeps within the limits alone was the host's: fuzzing goes on for the
# time left. Any other stop is a finding.
fuzz_target() {
  local fuzzer=$1 seconds=$2 corpus=$3 artifacts=$4
  shift 4
  local end=$((SECONDS + seconds)) run=0 dir status input left
  while :; do
    run=$((run + 1))
    dir=$artifacts/$run
    rm -rf "$dir" && mkdir -p "$dir"
    left=$((end - SECONDS))
    [ "$left" -ge 1 ] || left=1
    status=0
    "$fuzzer" "$@" -max_total_time="$left" -artifact_prefix="$dir/" "$corpus" >"$dir.log" 2>&1 || status=$?
    if [ "$status" = 0 ]; then
      tail -n 3 "$dir.log"
      return 0
    fi
    input=
    for input in "$dir"/timeout-* "$dir"/oom-* ""; do [ -e "$input" ] && break; done
    if [ -z "$input" ]; then
      tail -n 40 "$dir.log"
      return 1
    fi
    grep -m 1 'ERROR: libFuzzer' "$dir.log" || true
    fuzz_replay "$fuzzer" "$input" "$@" || return 1
    echo "  the host's, not the input's: fuzzing goes on ($((end - SECONDS))s left)"
    [ "$SECONDS" -lt "$end" ] || return 0
  done
}
