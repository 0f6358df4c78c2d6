# Shared by the bench scripts (sourced from the source tree's top folder): building the
# benchmarks, a work folder removed at exit, and timing a command over several runs.

# bench_build [--with-outside-tools] TARGET...: installs what is missing (with the outside
# programs the benchmarks compare against, when asked) and builds the targets in build-bench.
bench_build() {
  bash scripts/install-deps.sh
  if [ "$1" = --with-outside-tools ]; then
    shift
    bash scripts/install-deps.sh bench/packages.txt
  fi
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKADREX_BENCH=ON -DKADREX_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target "$@" >/dev/null
}

# bench_workdir NAME: a fresh folder in $work, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/kadrex-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# bench_start NAME [--with-outside-tools] TARGET...: bench_build, then bench_workdir NAME;
# $build is the build folder.
bench_start() {
  local name=$1
  shift
  bench_build "$@"
  bench_workdir "$name"
  build=build-bench
}

# bench_photo: the 24-megapixel test photo (6000 x 4000, quality 90) made as $photo in $work
# (needs the jpeg_decode_bench target).
bench_photo() {
  photo=$work/photo.jpg
  "$build/bench/jpeg_decode_bench" --make-photo "$photo"
}

# bench_measure WIDTH LABEL COMMAND...: median wall-clock and CPU (user + system) time of the
# command over $runs runs, in ms, printed and left in $wall and $cpu. A function
# before_each_run, when defined, runs before every run (untimed).
bench_measure() {
  local width=$1 label=$2
  shift 2
  local times=() t i
  for ((i = 0; i < runs; i++)); do
    if declare -F before_each_run >/dev/null; then before_each_run; fi
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    times+=("$t")
  done
  wall=$(printf '%s\n' "${times[@]}" | awk '{ print $1 * 1000 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  cpu=$(printf '%s\n' "${times[@]}" | awk '{ print ($2 + $3) * 1000 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf "%-${width}s wall %7.0f ms   cpu %7.0f ms\n" "$label" "$wall" "$cpu"
}

# bench_xvfb WIDTHxHEIGHT [Xvfb options]: a private Xvfb for the rest of the script, named by
# DISPLAY; every server started so is stopped and $work removed when the script ends (call
# after bench_workdir). "-extension MIT-SHM" makes a server without shared memory.
xvfb_pids=()
bench_xvfb() {
  local size=$1
  shift
  rm -f "$work/dpy"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 5>"$work/dpy" 2>/dev/null &
  xvfb_pids+=($!)
  trap 'kill "${xvfb_pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
  local i
  for i in $(seq 250); do [ -s "$work/dpy" ] && break; sleep 0.02; done
  [ -s "$work/dpy" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -1 "$work/dpy")
}

# bench_empty_out_each_run: $work/out made afresh, empty, before every run of bench_measure
# (until `unset -f before_each_run`).
bench_empty_out_each_run() {
  before_each_run() { rm -rf "$work/out"; mkdir "$work/out"; }
}

# bench_keep WIDTH LABEL COMMAND...: bench_measure, with the median wall-clock time also kept
# in wall_ms[LABEL].
declare -A wall_ms
bench_keep() {
  bench_measure "$@"
  wall_ms[$2]=$wall
}
