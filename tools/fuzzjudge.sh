# Fuzzing that a busy host cannot fail. libFuzzer's limits are taken on the wall clock and on the
# whole process: a process the host leaves waiting for a second "times out" on an input that takes
# a millisecond. So when a target stops on a timeout or on memory, the input it saved is replayed
# alone, and it is a finding only when that replay takes more processor time (user + system, its
# start-up left out) or more memory than the limits, blocks, or fails. Sourced by tools/test.sh and by tests/fuzz/judge_test.sh.

# The value of the last -NAME=value among the arguments, or DEFAULT (libFuzzer's own).
fuzz_flag() {
  local name=$1 value=$2 arg
  shift 2
  for arg in "$@"; do
    case $arg in -"$name"=*) value=${arg#-"$name"=} ;; esac
  done
  echo "$value"
}

# Processor time a replay may spend starting up (loading, sanitizer set-up) on top of the input's
# limit before it is stopped; the input's own cost is judged apart from it.
FUZZ_STARTUP_SECONDS=${FUZZ_STARTUP_SECONDS:-10}
# Seconds without any processor time after which a replay is taken to block. A runnable process
# gets some processor time every second even on a host far busier than its cores.
FUZZ_BLOCK_SECONDS=${FUZZ_BLOCK_SECONDS:-10}

# Adds to FUZZ_TICKS the processor time, in clock ticks, spent so far by PID and every process
# under it (reaped ones included, so the sum never goes back).
fuzz_tree_ticks() {
  local stat fields child
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  fields=(${stat##*) })
  FUZZ_TICKS=$((FUZZ_TICKS + fields[11] + fields[12] + fields[13] + fields[14]))
  for child in $(pgrep -P "$1"); do fuzz_tree_ticks "$child"; done
}

fuzz_kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do fuzz_kill_tree "$child"; done
  kill -KILL "$1" 2>/dev/null || true
}

# fuzz_replay FUZZER INPUT ARG...: runs INPUT alone under the target's arguments (its limits and
# options), says what it cost, and succeeds when it keeps within the limits. The processor time
# judged is the input's own: a target writes what it spent after its start-up into
# ZOR_FUZZ_COST_FILE (milliseconds) as it exits; a process that never gets there (stopped by the processor time
# limit, or one that is no real target) is judged on its whole processor time.
fuzz_replay() {
  local fuzzer=$1 input=$2
  shift 2
  local seconds rss_mb dir status=0 user sys kb cost verdict pid stat ticks last=-1 now changed blocked=0
  seconds=$(fuzz_flag timeout 1200 "$@")
  rss_mb=$(fuzz_flag rss_limit_mb 2048 "$@")
  dir=$(mktemp -d)
  (
    ulimit -t $((seconds + FUZZ_STARTUP_SECONDS))
    export ZOR_FUZZ_COST_FILE=$dir/cost
    exec /usr/bin/time -o "$dir/usage" -f '%U %S %M' "$fuzzer" "$@" -timeout=300 "$input"
  ) >"$dir/log" 2>&1 &
  pid=$!
  # libFuzzer's own clock (above) would let an input that blocks wait for minutes: a replay whose
  # processes take no processor time at all for FUZZ_BLOCK_SECONDS is stopped.
  changed=${EPOCHREALTIME//[.,]/}
  while :; do
    { read -r stat <"/proc/$pid/stat"; } 2>/dev/null && [[ $stat != *") Z "* ]] || break
    sleep 0.25
    FUZZ_TICKS=0
    fuzz_tree_ticks "$pid"
    ticks=$FUZZ_TICKS
    now=${EPOCHREALTIME//[.,]/}
    if [ "$ticks" != "$last" ]; then
      last=$ticks
      changed=$now
    elif [ $((now - changed)) -ge $((FUZZ_BLOCK_SECONDS * 1000000)) ]; then
      blocked=1
      fuzz_kill_tree "$pid"
      break
    fi
  done
  wait "$pid" || status=$?
  read -r user sys kb < <(tail -n 1 "$dir/usage")
  cost=$(cat "$dir/cost" 2>/dev/null) || cost=
  verdict=$(awk -v u="$user" -v s="$sys" -v kb="$kb" -v c="$cost" -v t="$seconds" -v mb="$rss_mb" \
      -v rc="$status" -v blocked="$blocked" -v wait="$FUZZ_BLOCK_SECONDS" 'BEGIN {
    own = (c == "") ? u + s : c / 1000
    printf "%.2f s of processor time (limit %s s; %.2f s with start-up), peak %d MB (limit %s MB), exit %s: ", own, t, u + s, kb / 1024, mb, rc
    # 152 and 137: stopped by the processor time limit (SIGXCPU, then SIGKILL).
    if (blocked) print "blocks alone (no processor time for " wait " s)"
    else if ((c != "" && own > t) || rc == 152 || rc == 137) print "slow alone"
    else if (mb > 0 && kb / 1024 > mb) print "greedy alone"
    else if (rc != 0) print "fails alone"
    else if (own > t) print "slow alone"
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
