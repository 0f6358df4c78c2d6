#!/usr/bin/env bash
# An album of 30 photos of 24 megapixels (6000 x 4000, quality 90; a third of them with a stored
# crop, turn and gamma) made by kadrex-album with -j 1 and -j 2, beside vipsthumbnail making the
# same thumbnails (150 pixels high) and medium pictures (within 800 x 600) - two runs per photo,
# one for each size - in the same run; then a re-run of the album with nothing changed.
# Aims: kadrex-album -j 2 takes at most 0.5 x vipsthumbnail's time; the re-run under 1 s.
# Then the peak resident memory of each, and, when KADREX_ALBUM_BEFORE names another build of
# kadrex-album (an earlier version), that build's beside it, measured in the same run.
#
#   bash bench/run-album-bench.sh [runs]        (default 3 runs of each)
#   KADREX_ALBUM_BEFORE=/path/to/old/kadrex-album bash bench/run-album-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/common.sh
bench_start album-bench --with-outside-tools jpeg_decode_bench kadrex-album
mkdir "$work/photos"
album_bin=build-bench/kadrex-album
build-bench/bench/jpeg_decode_bench --make-photo "$work/plain.jpg"
for i in $(seq -w 1 30); do
  if ((10#$i % 3 == 0)); then
    wrjpgcom -replace -comment "$(printf 'Crop: 5000 3500 400 300\nRotate: 90\nGamma: 1.2\nPhoto %s\n' "$i")" \
      "$work/plain.jpg" >"$work/photos/photo$i.jpg"
  else
    cp "$work/plain.jpg" "$work/photos/photo$i.jpg"
  fi
done
echo "30 photos: 6000 x 4000 pixels, quality 90, $(stat -c %s "$work/plain.jpg") bytes each"
echo "nproc: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

vips_bin=$(command -v vipsthumbnail)
vips_both() {
  "$vips_bin" "$work"/photos/*.jpg --size x150 -o "$work/out/%s-t.jpg[Q=90]"
  "$vips_bin" "$work"/photos/*.jpg --size 800x600 -o "$work/out/%s-m.jpg[Q=90]"
}
bench_empty_out_each_run
measure() { bench_keep 60 "$@"; }

echo "medians of $runs runs"
echo
measure "vipsthumbnail: thumbnails and medium pictures" vips_both
measure "kadrex-album -j 1" "$album_bin" -j 1 -o "$work/out" "$work/photos"
measure "kadrex-album -j 2" "$album_bin" -j 2 -o "$work/out" "$work/photos"
unset -f before_each_run
rm -rf "$work/out"
"$album_bin" -o "$work/out" "$work/photos" >/dev/null
measure "kadrex-album re-run, nothing changed" "$album_bin" -o "$work/out" "$work/photos"
echo
awk -v k="${wall_ms["kadrex-album -j 2"]}" -v v="${wall_ms["vipsthumbnail: thumbnails and medium pictures"]}" \
    -v r="${wall_ms["kadrex-album re-run, nothing changed"]}" \
    'BEGIN { printf "kadrex-album -j 2 / vipsthumbnail (wall): %.2f (aim: at most 0.5)\n", k / v;
             printf "re-run with nothing changed: %.0f ms (aim: under 1000 ms)\n", r }'

# peak_kb COMMAND...: the command's peak resident memory in KB, the median of $runs runs, each
# into an empty $work/out.
peak_kb() {
  local peaks=() i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    mkdir "$work/out"
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
    peaks+=("$(tail -1 "$work/peak")")
  done
  printf '%s\n' "${peaks[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
show_peak() { printf "%-60s peak %7d KB\n" "$1" "$2"; }
echo
echo "peak resident memory, medians of $runs runs"
vips_t=$(peak_kb "$vips_bin" "$work"/photos/*.jpg --size x150 -o "$work/out/%s-t.jpg[Q=90]")
vips_m=$(peak_kb "$vips_bin" "$work"/photos/*.jpg --size 800x600 -o "$work/out/%s-m.jpg[Q=90]")
show_peak "vipsthumbnail (the larger of its two runs)" "$((vips_t > vips_m ? vips_t : vips_m))"
builds=("$album_bin")
if [ -n "${KADREX_ALBUM_BEFORE:-}" ]; then builds+=("$KADREX_ALBUM_BEFORE"); fi
for j in 1 2; do
  for b in "${builds[@]}"; do
    label="kadrex-album -j $j"
    [ "$b" = "$album_bin" ] || label="$label (before: $b)"
    show_peak "$label" "$(peak_kb "$b" -j "$j" -o "$work/out" "$work/photos")"
  done
done
