#!/usr/bin/env bash
# kadrex-show --watch while files arrive, beside feh (Debian's) in the same run: 20 photos of
# 24 megapixels (6000 x 4000, quality 90, made here) shown at --interval 1 --fade 0 on a
# 1920 x 1080 screen under a private Xvfb, while 500 small JPEGs (640 x 480) are copied into
# the folder at 10 a second. Reported: the gaps between two pictures while the files arrive
# (mean, median, worst; the ideal is 1 s), how many rescans the show made and how many prepared
# pictures a rescan threw away (aim: none).
# feh has no watch of its own; its nearest is --reload 1 (the file list read again every
# second), run here on the same files, its changes read from its window title every 20 ms.
#
#   bash bench/run-show-watch-bench.sh      (KADREX_SHOW_BIN=path uses a program already built;
#                                            COPIES=n copies n files instead of 500)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
if [ -z "${KADREX_SHOW_BIN:-}" ]; then
  bench_build --with-outside-tools kadrex-show
  KADREX_SHOW_BIN=build-bench/kadrex-show
else
  bash scripts/install-deps.sh bench/packages.txt >/dev/null
fi
copies=${COPIES:-500}
bench_workdir show-watch-bench
pics=$work/pics
mkdir -p "$pics" "$work/small"

/usr/bin/convert -size 1500x1000 plasma:fractal -resize 6000x4000! -quality 90 "$work/photo.jpg"
for i in $(seq -w 1 20); do
  cp "$work/photo.jpg" "$pics/p$i.jpg"
  touch -d "2011-07-09 10:$i:00" "$pics/p$i.jpg"
done
/usr/bin/convert -size 320x240 plasma:fractal -resize 640x480! -quality 85 "$work/small.jpg"
for i in $(seq -w 1 "$copies"); do cp "$work/small.jpg" "$work/small/s$i.jpg"; done
echo "photos: 20 x 6000 x 4000, $(stat -c %s "$work/photo.jpg") bytes each; arriving: $copies x 640 x 480" \
  "at 10 a second; screen 1920 x 1080"
bench_xvfb 1920x1080

# Copies the small files in at 10 a second; the copy's start and end (epoch seconds) in $work/copy.
copy_in() {
  local start end f
  start=$(date +%s.%N)
  for f in "$work"/small/*.jpg; do cp "$f" "$pics/"; sleep 0.1; done
  end=$(date +%s.%N)
  echo "$start $end" >"$work/copy"
}
# The gaps between the times (epoch seconds, one a line, on standard input) that fall within
# the copy: "mean median worst count".
gaps() {
  read -r start end <"$work/copy"
  awk -v s="$start" -v e="$end" '$1 >= s && $1 <= e { if (n++) printf "%.3f\n", $1 - last; last = $1 }' |
    sort -n | awk '{ v[NR] = $1; t += $1 } END { if (NR < 1) { print "0 0 0 0"; exit }
      printf "%.3f %.3f %.3f %d\n", t / NR, v[int((NR + 1) / 2)], v[NR], NR }'
}
clear_arrivals() { rm -f "$pics"/s*.jpg; }

echo
echo "the gaps between two pictures while the files arrive (ideal 1.000 s)"
# kadrex-show: each -v line stamped as it comes
mkfifo "$work/lines"
while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done <"$work/lines" >"$work/show" &
stamp_pid=$!
"$KADREX_SHOW_BIN" -v --watch --interval 1 --fade 0 "$pics" 2>/dev/null >"$work/lines" &
show_pid=$!
for _ in $(seq 600); do grep -q ' Showing ' "$work/show" 2>/dev/null && break; sleep 0.05; done
copy_in
kill -TERM "$show_pid" 2>/dev/null || true
wait "$show_pid" "$stamp_pid" || true
read -r mean median worst n <<<"$(grep ' Showing ' "$work/show" | awk '{ print $1 }' | gaps)"
rescans=$(grep -c ' Pictures changed$' "$work/show" || true)
dropped=$(grep -c ' Prepared picture dropped$' "$work/show" || true)
printf "  kadrex-show  mean %.3f s  median %.3f s  worst %.3f s  (%d changes)   %d rescans, %d prepared pictures dropped\n" \
  "$mean" "$median" "$worst" "$n" "$rescans" "$dropped"

# feh --reload 1: its title is the file shown ("Reloading: " in front while it reads it again)
clear_arrivals
feh --fullscreen --slideshow-delay 1 --reload 1 --title '%f' "$pics" >/dev/null 2>&1 &
feh_pid=$!
feh_title() { xdotool search --class feh getwindowname %@ 2>/dev/null | head -1; }
for _ in $(seq 600); do [ -n "$(feh_title)" ] && break; sleep 0.05; done
(
  last=
  while kill -0 "$feh_pid" 2>/dev/null; do
    t=$(feh_title)
    t=${t#Reloading: } # the picture shown read again: no change
    if [ "${t:0:1}" = / ] && [ "$t" != "$last" ] && [ "$t" != "$last" ]; then echo "$(date +%s.%N) $t"; last=$t; fi
    sleep 0.02
  done
) >"$work/feh" &
watcher=$!
copy_in
kill "$feh_pid" 2>/dev/null || true
wait "$feh_pid" "$watcher" 2>/dev/null || true
read -r mean median worst n <<<"$(awk '{ print $1 }' "$work/feh" | gaps)"
printf "  feh          mean %.3f s  median %.3f s  worst %.3f s  (%d changes, --reload 1)\n" "$mean" "$median" "$worst" "$n"
