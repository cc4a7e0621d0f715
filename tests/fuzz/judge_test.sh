#!/usr/bin/env bash
# The fuzz step's judgement (tools/fuzzjudge.sh) on a stand-in for a libFuzzer target: a stop on a
# timeout or on memory fails the run only when the saved input, replayed alone, is slow or greedy
# alone (its own processor time, the start-up left out) or blocks; a stop on a cheap input (a host
# that left the process waiting) lets fuzzing go on; any other stop is a finding, never replayed.
#
# The same by hand on a real target (the sanitizer build): stop a fuzzer for two seconds while it
# runs, and it times out on whatever input it was running, which the replay finds cheap:
#   source tools/fuzzjudge.sh
#   fuzz_target build/asan/bin/fuzz_cstring 20 /tmp/corpus /tmp/findings -timeout=1 & sleep 5
#   pid=$(pgrep -n fuzz_cstring); kill -STOP $pid; sleep 2; kill -CONT $pid; wait %1; echo $?
set -uo pipefail
source "$(dirname "$0")/../../tools/fuzzjudge.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fuzzing (the last argument a folder): STANDIN_STOP says how the first run stops; later runs pass.
# Replaying (the last argument a file): the input says what it costs.
cat >"$work/fuzz_standin" <<'STANDIN'
#!/usr/bin/env bash
last=${!#}
if [ -d "$last" ]; then
  runs=$(( $(cat "$last/runs" 2>/dev/null || echo 0) + 1 ))
  echo "$runs" >"$last/runs"
  prefix=; for arg in "$@"; do case $arg in -artifact_prefix=*) prefix=${arg#*=} ;; esac; done
  [ "$runs" = 1 ] || { echo "Done 1000 runs in 1 second(s)"; exit 0; }
  case $STANDIN_STOP in
    none) echo "Done 1000 runs in 1 second(s)"; exit 0 ;;
    timeout:* | oom:*) kind=${STANDIN_STOP%%:*}; echo "==1== ERROR: libFuzzer: $kind"
      echo "${STANDIN_STOP#*:}" >"${prefix}$kind-5ca1ab1e"; exit 70 ;;
    crash) echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"; echo x >"${prefix}crash-1"; exit 1 ;;
  esac
fi
# A replayed input reports its own processor time as a target does, after its start-up.
case $(cat "$last") in
  cheap) [ -z "${ZOR_FUZZ_COST_FILE:-}" ] || echo 1 >"$ZOR_FUZZ_COST_FILE"; exit 0 ;;
  # A start-up that alone takes twice the input's limit, then a cheap input.
  startup) (ulimit -t 2; while :; do :; done) 2>/dev/null
    [ -z "${ZOR_FUZZ_COST_FILE:-}" ] || echo 1 >"$ZOR_FUZZ_COST_FILE"; exit 0 ;;
  slow) while :; do :; done ;;
  # Four times the memory limit, for little processor time.
  greedy) exec dd if=/dev/zero of=/dev/null bs=256M count=1 status=none ;;
  block) exec sleep 1000 ;;
  *) echo "==1==ERROR: AddressSanitizer: SEGV"; exit 1 ;;
esac
STANDIN
chmod +x "$work/fuzz_standin"

# The replay's start-up may take three seconds of processor time beside the input's one; a replay
# that takes none for three seconds blocks.
export FUZZ_STARTUP_SECONDS=3 FUZZ_BLOCK_SECONDS=3
failures=0
# case: how the first run stops, whether the target passes, what the output says, how many runs.
while IFS='|' read -r stop expected says runs; do
  rm -rf "$work/corpus" "$work/findings"; mkdir -p "$work/corpus"
  # Time enough that a replay on the busiest host ends well before it: the runs after the first
  # end at once.
  out=$(STANDIN_STOP=$stop fuzz_target "$work/fuzz_standin" 3600 "$work/corpus" "$work/findings" \
    -timeout=1 -rss_limit_mb=64 -malloc_limit_mb=64 2>&1)
  status=$?
  got=$([ $status = 0 ] && echo pass || echo fail)
  ran=$(cat "$work/corpus/runs")
  if [ "$got" != "$expected" ] || [[ $out != *"$says"* ]] || [ "$ran" != "$runs" ]; then
    echo "FAILED: a first run stopping on '$stop': $got after $ran run(s), wanted $expected after $runs, saying '$says'"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done <<'CASES'
none|pass|Done 1000 runs|1
timeout:cheap|pass|fuzzing goes on|2
timeout:slow|fail|slow alone|1
oom:cheap|pass|fuzzing goes on|2
oom:greedy|fail|greedy alone|1
timeout:startup|pass|fuzzing goes on|2
timeout:block|fail|blocks alone|1
timeout:crash|fail|fails alone|1
crash|fail|heap-buffer-overflow|1
CASES

# The figure of a replay is given whatever the verdict, as for the kept regression inputs.
echo cheap >"$work/cheap"
out=$(fuzz_replay "$work/fuzz_standin" "$work/cheap" -timeout=1 -rss_limit_mb=64)
[[ $? = 0 && $out == *"0.00 s of processor time (limit 1 s; "*" s with start-up), peak "*" MB (limit 64 MB), exit 0: within the limits" ]] || {
  echo "FAILED: the replay of a cheap input says: $out"; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo "every case passed"
exit "$failures"
