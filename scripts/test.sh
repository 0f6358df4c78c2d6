#!/usr/bin/env bash
# Installs what is missing, builds Kadrex twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; builds it a third time with
# ThreadSanitizer and runs the tests that exercise threads there; then runs every fuzz target
# briefly (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says what it took (wall clock, and the processor time of all its processes), so the
# command's time on a small machine can be read off a run on any other.
step() {
  local name=$1
  shift
  local TIMEFORMAT="== $name: %R s wall, %U s user, %S s system"
  time "$@"
}
step "installing what is missing" bash scripts/install-deps.sh
jobs=$(nproc)

# The benchmarks are built with it (not run), so that none falls behind the code it measures.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKADREX_WERROR=ON -DKADREX_BENCH=ON >/dev/null
step "optimised build" cmake --build build -j"$jobs"
step "optimised tests" ctest --test-dir build --output-on-failure -j"$jobs"
# The installed programs away from the source and build folders, and the Debian package
# installed, run and purged.
step "installing and the package" bash scripts/test-install.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKADREX_SANITIZE=ON -DKADREX_WERROR=ON >/dev/null
step "sanitizer build" cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  step "sanitizer tests" ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The programs and the tests of threads (label "threads") with ThreadSanitizer: a data race
# fails them.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADREX_TSAN=ON -DKADREX_WERROR=ON >/dev/null
step "thread sanitizer build" cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  step "thread sanitizer tests" ctest --test-dir build-tsan -L threads --output-on-failure -j"$jobs"

# Every fuzz target for a short run (15 s each, two at a time) from its seed corpus, which also
# holds every input that once found a fault, and the corpus its long runs grew: a crash on a
# seed, on a path the long runs reached or on a simple mutation fails here.
step "fuzz targets" bash scripts/fuzz.sh 15
