#!/usr/bin/env bash
# kadrex-show beside feh (Debian's) in the same run, on 40 photos of 24 megapixels (6000 x 4000,
# quality 90, made here) and a 1920 x 1080 screen under a private Xvfb:
#   - interval accuracy: 40 pictures at --interval 1 --fade 0 --once against the ideal 40 s,
#     and feh --slideshow-delay 1 --cycle-once on the same files (aim: within 1 % of the ideal);
#   - the change after the next key when the next picture is prepared: kadrex-show's own
#     measure from reading the key to the new picture drawn (XSync included), the median of
#     10 presses (aim: at most 20 ms);
#   - the peak resident memory of each program over the whole show (aim: at most 100 MB);
#   - the CPU time of 30 s of showing at --interval 3 --fade 2 (and --fade 0), feh at
#     --slideshow-delay 3 beside it (aim: at most 3 s with the fades);
#   - start-up on a folder of 10,000 pictures (800 x 600, dated a second apart): from the start
#     to the first picture drawn (kadrex-show's -v line, written once the server drew it; feh's
#     window appearing, which it maps with its first picture), 7 runs each taken in turns, the
#     medians compared (aim: at most 1.5 x feh's time); beside them the gathering of that
#     folder alone (folder_gather_bench: kadrex's two passes and kadrex-show's one).
#
#   bash bench/run-show-bench.sh            (KADREX_SHOW_BIN=path uses a program already built)
#   bash bench/run-show-bench.sh startup    (the start-up alone)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
only=${1:-all}
if [ -z "${KADREX_SHOW_BIN:-}" ]; then
  bench_build --with-outside-tools kadrex-show folder_gather_bench
  KADREX_SHOW_BIN=build-bench/kadrex-show
else
  bash scripts/install-deps.sh bench/packages.txt >/dev/null
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKADREX_BENCH=ON -DKADREX_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target folder_gather_bench >/dev/null
fi
bench_workdir show-bench
pics=$work/pics
mkdir -p "$pics"

bench_xvfb 1920x1080

# wall seconds and peak resident kilobytes of a command
timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true; cat "$work/time" | tail -1; }

if [ "$only" != startup ]; then
# One 24-megapixel photo with a photo's detail (plasma, enlarged), copied 40 times with dates
# a minute apart; each copy is a file of its own, so every one is read and decoded.
/usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -quality 90 "$work/photo.jpg"
for i in $(seq -w 1 40); do
  cp "$work/photo.jpg" "$pics/p$i.jpg"
  touch -d "2011-07-09 10:$i:00" "$pics/p$i.jpg"
done
echo "photos: 40 x 6000 x 4000, quality 90, $(stat -c %s "$work/photo.jpg") bytes each; screen 1920 x 1080"


echo
echo "interval accuracy: 40 pictures at 1 s, no fade, once (ideal 40.0 s)"
read -r k_wall k_rss <<<"$(timed "$KADREX_SHOW_BIN" -v --once --interval 1 --fade 0 "$pics")"
k_first=$(head -1 "$work/out" | sed -n 's/.*(\([0-9.]*\) ms)$/\1/p')
k_shown=$(grep -c '^Showing ' "$work/out" || true)
awk -v kw="$k_wall" -v kr="$k_rss" -v n="$k_shown" 'BEGIN {
  printf "  kadrex-show  %6.2f s  (%+.1f %% of ideal)   peak RSS %6.1f MB   (%d pictures shown)\n", kw, (kw - 40) / 40 * 100, kr / 1024, n }'
echo "               of which before the first picture: $k_first ms (start, reading and preparing it)"
# feh: --cycle-once does not always end its show here, so its time is taken from its title:
# the moment it shows "[40 of 40]", plus the 1 s that picture is due to stay.
feh_title() { xdotool search --class feh getwindowname %@ 2>/dev/null | head -1; }
start=$(date +%s.%N)
/usr/bin/time -f '%e %M' -o "$work/time" feh --fullscreen --slideshow-delay 1 --cycle-once "$pics"/*.jpg \
  >/dev/null 2>&1 &
feh_pid=$!
f_wall=
for _ in $(seq 6000); do
  case "$(feh_title)" in *"[40 of 40]"*) f_wall=$(echo "$(date +%s.%N) - $start + 1" | bc); break ;; esac
  kill -0 $feh_pid 2>/dev/null || break
  sleep 0.05
done
kill -0 $feh_pid 2>/dev/null && { sleep 1; kill $(pgrep -P $feh_pid) 2>/dev/null || true; }
wait $feh_pid 2>/dev/null || true
f_rss=$(tail -1 "$work/time" | awk '{ print $NF }')
awk -v fw="${f_wall:-0}" -v fr="${f_rss:-0}" 'BEGIN {
  printf "  feh          %6.2f s  (%+.1f %% of ideal)   peak RSS %6.1f MB\n", fw, (fw - 40) / 40 * 100, fr / 1024 }'

echo
echo "change after the next key, the next picture prepared (10 presses, 3 s apart)"
"$KADREX_SHOW_BIN" -v --interval 3600 --fade 0 "$pics" >"$work/keys" 2>/dev/null &
show=$!
for _ in $(seq 300); do grep -q '^Showing' "$work/keys" && break; sleep 0.05; done
for _ in $(seq 10); do sleep 3; xdotool key Right; done
sleep 1
kill -TERM $show; wait $show || true
grep '^Showing' "$work/keys" | tail -n +2 | sed -n 's/.*(\([0-9.]*\) ms)$/\1/p' | sort -n |
  awk '{ v[NR] = $1 } END { printf "  kadrex-show  median %.1f ms, worst %.1f ms over %d changes\n", v[int((NR + 1) / 2)], v[NR], NR }'
echo "  feh          (decodes the next picture only after the key; no figure of its own)"

echo
echo "CPU time in 30 s of showing, interval 3 s (user + system; peak RSS)"
cpu30() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" timeout -s TERM 30 "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time" | awk '{ printf "%5.2f s CPU   peak RSS %6.1f MB", $1 + $2, $3 / 1024 }'
}
echo "  kadrex-show --fade 2   $(cpu30 "$KADREX_SHOW_BIN" --interval 3 --fade 2 "$pics")"
echo "  kadrex-show --fade 0   $(cpu30 "$KADREX_SHOW_BIN" --interval 3 --fade 0 "$pics")"
echo "  feh (no fades)         $(cpu30 feh --fullscreen --slideshow-delay 3 "$pics")"

fi

echo
echo "start-up on 10,000 pictures: to the first picture on the screen (7 runs each, in turns)"
echo "  load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) processors"
many=$work/many
mkdir -p "$many"
/usr/bin/convert -size 800x600 plasma:fractal -quality 75 "$work/small.jpg"
python3 - "$work/small.jpg" "$many" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
for i in range(10000):
    p = os.path.join(dst, "s%05d.jpg" % i)
    shutil.copyfile(src, p)
    t = 1300000000 + i  # a second apart, the oldest first by name too
    os.utime(p, (t, t))
PY
sync
now() { date +%s.%N; }
k_times=()
f_times=()
for _ in 1 2 3 4 5 6 7; do
  : >"$work/start"
  start=$(now)
  "$KADREX_SHOW_BIN" -v --interval 3600 --fade 0 "$many" >"$work/start" 2>/dev/null &
  pid=$!
  for _ in $(seq 6000); do grep -q '^Showing' "$work/start" && break; sleep 0.002; done
  k_times+=("$(echo "$(now) - $start" | bc)")
  kill -TERM $pid; wait $pid 2>/dev/null || true

  start=$(now)
  feh --fullscreen "$many" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 6000); do xdotool search --onlyvisible --class feh >/dev/null 2>&1 && break; sleep 0.002; done
  f_times+=("$(echo "$(now) - $start" | bc)")
  kill $pid; wait $pid 2>/dev/null || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f-%.3f s (median %.3f)", v[1], v[NR], v[int((NR + 1) / 2)] }'; }
echo "  kadrex-show  $(range "${k_times[@]}")"
echo "  feh          $(range "${f_times[@]}")"
awk -v k="$(median "${k_times[@]}")" -v f="$(median "${f_times[@]}")" 'BEGIN {
  printf "  kadrex-show / feh: %.2f x (aim: at most 1.5 x): %s\n", k / f, (k <= 1.5 * f ? "met" : "NOT met") }'
echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  the gathering of the folder alone (median of 5):"
KADREX_BENCH_FOLDER=$many build-bench/bench/folder_gather_bench --benchmark_repetitions=5 \
    --benchmark_out="$work/gather.csv" --benchmark_out_format=csv >/dev/null 2>&1
awk -F, '$1 ~ /_median"$/ { name = $1; gsub(/"|\/.*/, "", name); sub(/^BM_/, "", name); printf "    %-14s %6.1f ms\n", name, $3 }' \
    "$work/gather.csv"
