#!/usr/bin/env bash
# Times the edit window's preview chain (crop, resample so the larger side is 800, turn,
# gamma, contrast) on a 24-megapixel picture, beside ImageMagick's box resize and
# vips resize of the same picture written once as a PPM file.
# Usage: bash bench/run-preview-bench.sh [runs of each outside command, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source bench/common.sh
bench_workdir preview-bench
bench_build --with-outside-tools preview_bench
bench=build-bench/bench/preview_bench
photo=$work/photo.ppm
"$bench" --write-ppm="$photo"

# ImageMagick's own convert (Debian's, not a wrapper that may come first on PATH).
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=$(command -v convert)

measure() { bench_measure 52 "$@"; }

read -r width height < <(head -c 64 "$photo" | sed -n 2p)
echo
echo "Picture: ${width} x ${height} pixels, $(($(stat -c %s "$photo") / 1000000)) MB PPM; medians of $runs runs"
echo
echo "== Outside programs (each reads the PPM and writes an 800-pixel PPM)"
measure "ImageMagick: convert -filter box -resize 800x800" \
  "$convert_bin" "$photo" -filter box -resize 800x800 "$work/im.ppm"
measure "ImageMagick: convert (read and write only)" "$convert_bin" "$photo" "$work/copy.ppm"
scale=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.10f", 800 / (w > h ? w : h) }')
measure "vips resize $scale" vips resize "$photo" "$work/vips.ppm" "$scale"
echo
echo "== Kadrex (in memory; the FromPpm line also reads the PPM each time)"
"$bench" --ppm="$photo" --benchmark_counters_tabular=true
