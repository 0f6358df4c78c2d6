#!/usr/bin/env bash
# Decoding a 12-megapixel HEIC photo (4032 x 3024, made here by convert and heif-enc as a phone
# photo is): ours, through the table of formats into the record the editing window shows (and
# as the editing loop prepares the next picture ahead), beside libheif's own decoding of the same
# file to interleaved RGB (what heif-convert does before writing its PNG), in the same run; and
# heif-convert to PNG as a whole for reference. Aim: ours at most 1.15 x libheif's decoding.
#
#   bash bench/run-heif-bench.sh [runs]        (default 5 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_start heif-bench --with-outside-tools heif_decode_bench
runs=${1:-5}

/usr/bin/convert -size 1008x756 -seed 3 plasma:fractal -resize 4032x3024! -quality 90 "$work/photo.jpg"
heif-enc -q 50 "$work/photo.jpg" -o "$work/photo.heic" >/dev/null
photo=$work/photo.heic
echo "photo: 4032 x 3024 pixels, HEIC (heif-enc -q 50), $(stat -c %s "$photo") bytes"
echo

bench_measure 36 "heif-convert to PNG (reference):" heif-convert "$photo" "$work/out.png"
convert_wall=$wall convert_cpu=$cpu
echo

KADREX_BENCH_HEIC=$photo "$build/bench/heif_decode_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/bench.csv" --benchmark_out_format=csv
echo
# The median over the runs of a benchmark's wall-clock time, in ms.
median() { awk -F, -v name="\"$1/min_time:2.000/real_time_median\"" '$1 == name { printf "%.1f\n", $3 }' "$work/bench.csv"; }
libheif=$(median libheif_decode)
read_windib=$(median read/windib)
read_quiet=$(median read_quiet/fresh)
awk -v l="$libheif" -v r="$read_windib" -v q="$read_quiet" -v c="$convert_wall" 'BEGIN {
    printf "%-50s %8s %14s\n", "median of one decode", "wall ms", "x libheif"
    printf "%-50s %8.1f\n", "libheif heif_decode_image to RGB", l
    printf "%-50s %8.1f %14.2f\n", "ours, bmp_read into the window record", r, r / l
    printf "%-50s %8.1f %14.2f\n", "ours, quiet decoding ahead into a fresh record", q, q / l
    printf "%-50s %8.1f %14.2f\n", "heif-convert to PNG (reference)", c, c / l
    printf "aim: ours at most 1.15 x libheif: %s\n", (r <= 1.15 * l && q <= 1.15 * l ? "met" : "NOT met")
}'
