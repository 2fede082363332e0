#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus.
#   bash tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Exits non-zero when any target finds a crash, a sanitizer report or a
# broken invariant; the input that did it is left in BUILD_DIR/fuzz-findings.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(decoder ansi editor table sheet)
build=$(cd "$build" && pwd)
findings="$build/fuzz-findings"
mkdir -p "$findings"
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz_$t: not built in $build" >&2
    status=1
    continue
  fi
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  log="$build/fuzz_$t.log"
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/$t-" \
      "$work" "$here/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, exit $rc"
  if [ $rc -ne 0 ]; then
    echo "fuzz_$t found a problem; the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
