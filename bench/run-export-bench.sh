#!/usr/bin/env bash
# Exporting a 24-megapixel photo (6000 x 4000, quality 90) whose edit comment holds a crop,
# a quarter turn, gamma, contrast and a caption: kadrex-export beside ImageMagick's convert
# doing the same crop, turn and gamma into a JPEG of the same quality, in the same run.
# Aim: kadrex-export takes at most 0.5 x convert's time.
#
#   bash bench/run-export-bench.sh [runs]        (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source bench/common.sh
bench_start export-bench --with-outside-tools jpeg_decode_bench kadrex-export
export_bin=build-bench/kadrex-export
build-bench/bench/jpeg_decode_bench --make-photo "$work/plain.jpg"
# The edits: a 5000 x 3500 crop at (400, 300), a quarter turn to the left, gamma 1.2,
# contrast 1.2, and a one-line caption.
wrjpgcom -replace -comment "$(printf 'Crop: 5000 3500 400 300\nRotate: 90\nGamma: 1.2\nContrast: 1.2\nThe harbour at dusk, from the old pier\n')" \
  "$work/plain.jpg" >"$work/photo.jpg"
photo=$work/photo.jpg
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes; output 3500 x 5000, quality 90"

# ImageMagick's own convert (Debian's, not a wrapper that may come first on PATH).
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=$(command -v convert)

# The output folder is emptied before each run (kadrex-export never replaces a file).
bench_empty_out_each_run
measure() { bench_keep 64 "$@"; }

echo "medians of $runs runs"
echo
measure "convert: crop, turn, gamma, quality 90" \
  "$convert_bin" "$photo" -crop 5000x3500+400+300 +repage -rotate -90 -gamma 1.2 -quality 90 "$work/out/im.jpg"
measure "convert: read and write only, quality 90" \
  "$convert_bin" "$photo" -quality 90 "$work/out/im.jpg"
measure "kadrex-export: crop, turn, gamma, contrast, caption" \
  "$export_bin" -o "$work/out" "$photo"
measure "kadrex-export: the same, sharpened" \
  "$export_bin" --sharpen -o "$work/out" "$photo"
measure "kadrex-export: the same as PNG" \
  "$export_bin" --png -o "$work/out" "$photo"
echo
awk -v k="${wall_ms["kadrex-export: crop, turn, gamma, contrast, caption"]}" \
    -v c="${wall_ms["convert: crop, turn, gamma, quality 90"]}" \
    'BEGIN { printf "kadrex-export / convert (wall): %.2f (aim: at most 0.5)\n", k / c }'
