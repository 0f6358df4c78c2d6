#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, clang with AddressSanitizer and UBSan, in
# build-fuzz/) and runs each for the given number of seconds (default 60), two at a time.
# Each run starts from the committed seed corpus (tests/fuzz/corpus/<target>, which also holds
# the inputs of every fault found so far) and the target's dictionary; new inputs go to
# build-fuzz/work/<target>, findings to build-fuzz/findings/<target>/.
# With --runs N a target also stops once it has run N inputs (whichever comes first), as in
# the long runs: scripts/fuzz.sh --runs 10000000 3600.
# Prints one line per target: runs, seconds, coverage (edges), corpus size and findings.
# Exit status 1 when any target found something.
#   scripts/fuzz.sh [--runs N] [seconds] [target ...]     e.g. scripts/fuzz.sh 15 jpeg png
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
max_runs=
if [ "${1:-}" = --runs ]; then
  max_runs=${2:?--runs needs a number}
  shift 2
fi
seconds=${1:-60}
shift || true
bash scripts/install-deps.sh

build=$root/build-fuzz
cmake -S . -B "$build" -DKADREX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
fi
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

# The dictionary of each target: its own, or the one of the format it reads.
dict_for() {
  case $1 in
    comment_read|comment_write) echo jpeg ;;
    *) echo "$1" ;;
  esac
}

run_one() {
  local t=$1 work=$build/work/$1 findings=$build/findings/$1/ log=$build/logs/$1.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local dict=$root/tests/fuzz/dict/$(dict_for "$t").dict
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$findings")
  [ -f "$dict" ] && args+=(-dict="$dict")
  [ -n "$max_runs" ] && args+=(-runs="$max_runs")
  local status=0 start=$SECONDS
  # The working corpus first (new inputs are written there); the seeds are only read.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$t" "${args[@]}" "$work" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  local runs cov corp found took=$((SECONDS - start))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(find "$findings" -type f | wc -l)
  printf '%-15s runs %10s in %5s s  coverage %6s edges  corpus %5s  findings %s%s\n' "$t" "${runs:-?}" \
    "$took" "${cov:-?}" "${corp:-?}" "$found" "$([ "$status" -ne 0 ] && echo "  (exit $status, see $log)")"
  [ "$status" -eq 0 ] && [ "$found" -eq 0 ]
}

echo "Fuzzing ${#targets[@]} targets for $seconds s${max_runs:+ or $max_runs runs} each, two at a time."
failed=0
running=0
for t in "${targets[@]}"; do
  # Earlier findings of this target are kept in build-fuzz/findings-old/.
  if [ -d "$build/findings/$t" ] && [ -n "$(ls -A "$build/findings/$t")" ]; then
    mkdir -p "$build/findings-old/$t" && mv "$build/findings/$t"/* "$build/findings-old/$t/"
  fi
  run_one "$t" &
  running=$((running + 1))
  # A slot is free as soon as either run ends (runs limited by --runs end at different times).
  if [ $running -ge 2 ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ $failed -ne 0 ]; then
  echo "Findings: see build-fuzz/findings/ and build-fuzz/logs/."
  exit 1
fi
echo "No findings."
