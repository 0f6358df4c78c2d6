#!/usr/bin/env bash
# kadrex-show beside feh (Debian's) in the same run, on 40 photos of 24 megapixels (6000 x 4000,
# quality 90, made here) and a 1920 x 1080 screen under a private Xvfb:
#   - interval accuracy: 40 pictures at --interval 1 --fade 0 --once against the ideal 40 s,
#     and feh --slideshow-delay 1 --cycle-once on the same files (aim: within 1 % of the ideal);
#   - the change after the next key when the next picture is prepared: kadrex-show's own
#     measure from reading the key to the new picture drawn (XSync included), the median of
#     10 presses (aim: at most 20 ms);
#   - the peak resident memory of each program over the whole show (aim: at most 100 MB).
#
#   bash bench/run-show-bench.sh            (KADREX_SHOW_BIN=path uses a program already built)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
if [ -z "${KADREX_SHOW_BIN:-}" ]; then
  bench_build --with-outside-tools kadrex-show
  KADREX_SHOW_BIN=build-bench/kadrex-show
else
  bash scripts/install-deps.sh bench/packages.txt >/dev/null
fi
bench_workdir show-bench
pics=$work/pics
mkdir -p "$pics"

# One 24-megapixel photo with a photo's detail (plasma, enlarged), copied 40 times with dates
# a minute apart; each copy is a file of its own, so every one is read and decoded.
/usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -quality 90 "$work/photo.jpg"
for i in $(seq -w 1 40); do
  cp "$work/photo.jpg" "$pics/p$i.jpg"
  touch -d "2011-07-09 10:$i:00" "$pics/p$i.jpg"
done
echo "photos: 40 x 6000 x 4000, quality 90, $(stat -c %s "$work/photo.jpg") bytes each; screen 1920 x 1080"

bench_xvfb 1920x1080

# wall seconds and peak resident kilobytes of a command
timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true; cat "$work/time" | tail -1; }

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
