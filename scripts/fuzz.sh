#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, clang with AddressSanitizer and UBSan, in
# build-fuzz/) and runs each for the given number of seconds (default 60), two at a time.
# Each run starts from the committed seed corpus (tests/fuzz/corpus/<target>, which also holds
# the inputs of every fault found so far), the corpus grown by earlier long runs
# (tests/fuzz/grown/<target>.tar.xz) and the target's dictionary; new inputs go to
# build-fuzz/work/<target>, findings to build-fuzz/findings/<target>/.
# With --runs N a target also stops once it has run N inputs (whichever comes first), as in
# the long runs: scripts/fuzz.sh --runs 10000000 3600.
# Prints one line per target: runs, seconds, coverage (edges), corpus size and findings.
# Exit status 1 when any target found something.
#   scripts/fuzz.sh [--runs N] [seconds] [target ...]     e.g. scripts/fuzz.sh 15 jpeg png
# After a long run, --keep distils what the runs reached (the grown corpus and
# build-fuzz/work/<target>) into the smallest set of inputs with the same coverage beyond the
# seeds, and writes it back to tests/fuzz/grown/<target>.tar.xz, so that every short run (the
# test command's too) starts from the coverage the long runs reached.
#   scripts/fuzz.sh --keep [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
max_runs=
keep=
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
elif [ "${1:-}" = --runs ]; then
  max_runs=${2:?--runs needs a number}
  shift 2
fi
seconds=60
if [ -z "$keep" ] && [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
bash scripts/install-deps.sh

build=$root/build-fuzz
cmake -S . -B "$build" -DKADREX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADREX_WERROR=ON \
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

# The grown corpus of a target, unpacked afresh into build-fuzz/grown/<target>; prints the folder.
unpack_grown() {
  local dir=$build/grown/$1 archive=$root/tests/fuzz/grown/$1.tar.xz
  rm -rf "$dir" && mkdir -p "$dir"
  [ ! -f "$archive" ] || tar -xJf "$archive" -C "$dir"
  echo "$dir"
}

# Replaces a target's grown corpus by the inputs of the grown corpus and of the working corpus
# that add coverage to the seeds (libFuzzer's merge, with the seeds as the corpus it starts with).
keep_one() {
  local t=$1 grown merged=$build/merge/$1 log=$build/logs/$1-keep.log
  grown=$(unpack_grown "$t")
  rm -rf "$merged" && mkdir -p "$merged" "$build/work/$t" "$(dirname "$log")"
  cp "$root/tests/fuzz/corpus/$t"/* "$merged/"
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "$build/tests/fuzz/fuzz_$t" -merge=1 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
    "$merged" "$grown" "$build/work/$t" >"$log" 2>&1 || { echo "$t: merge failed, see $log"; return 1; }
  local seed
  for seed in "$root/tests/fuzz/corpus/$t"/*; do rm -f "$merged/$(basename "$seed")"; done
  mkdir -p "$root/tests/fuzz/grown"
  # Fixed names, order, owners and times, so the same inputs give the same archive.
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$merged" -cf - . |
    xz -9e >"$root/tests/fuzz/grown/$t.tar.xz"
  printf '%-15s kept %5s inputs beyond the seeds\n' "$t" "$(find "$merged" -type f | wc -l)"
}

run_one() {
  local t=$1 work=$build/work/$1 findings=$build/findings/$1/ log=$build/logs/$1.log grown
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  grown=$(unpack_grown "$t")
  local dict=$root/tests/fuzz/dict/$(dict_for "$t").dict
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$findings")
  [ -f "$dict" ] && args+=(-dict="$dict")
  [ -n "$max_runs" ] && args+=(-runs="$max_runs")
  local status=0 start=$SECONDS
  # The working corpus first (new inputs are written there); the seeds and the grown corpus are
  # only read.
  # Leaks inside Debian's codec libraries (each with its reason) are named in tests/lsan.supp.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp \
    "$build/tests/fuzz/fuzz_$t" "${args[@]}" "$work" "$root/tests/fuzz/corpus/$t" "$grown" >"$log" 2>&1 || status=$?
  local runs cov corp found took=$((SECONDS - start))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(find "$findings" -type f | wc -l)
  printf '%-15s runs %10s in %5s s  coverage %6s edges  corpus %5s  findings %s%s\n' "$t" "${runs:-?}" \
    "$took" "${cov:-?}" "${corp:-?}" "$found" "$([ "$status" -ne 0 ] && echo "  (exit $status, see $log)")"
  [ "$status" -eq 0 ] && [ "$found" -eq 0 ]
}

if [ -n "$keep" ]; then
  for t in "${targets[@]}"; do keep_one "$t"; done
  exit 0
fi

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
