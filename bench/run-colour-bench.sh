#!/usr/bin/env bash
# The cost of showing a photo with a colour profile in the display's colours (bench/colour_bench:
# the conversion of the picture fitted to a 1920 x 1080 screen beside its reading and fitting,
# aim: under 15 % of it) and of converting 24 megapixels, beside Little CMS's own tificc
# converting the same photo's pixels (an uncompressed TIFF, so that it times the conversion and
# little else) in the same run.
#   bash bench/run-colour-bench.sh [runs of the outside command, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
source bench/common.sh
bench_start colour-bench --with-outside-tools jpeg_decode_bench colour_bench
"$build/bench/jpeg_decode_bench" --make-photo "$work/plain.jpg"
exiftool -q -o "$work/photo.jpg" "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc" "$work/plain.jpg"
echo "photo: 6000 x 4000 pixels with Ghostscript's a98.icc"
"$build/bench/colour_bench" --photo="$work/photo.jpg" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  2>/dev/null | grep -E 'median|Benchmark'
djpeg "$work/photo.jpg" | convert ppm:- -compress none -profile /usr/share/color/icc/ghostscript/a98.icc "$work/photo.tif"
echo "medians of $runs runs"
bench_measure 52 "tificc: the TIFF to sRGB (uncompressed)" tificc "$work/photo.tif" "$work/out.tif"
