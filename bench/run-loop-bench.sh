#!/usr/bin/env bash
# The whole editing run over a folder of 50 photos of 24 megapixels (6000 x 4000, quality 90,
# made at run time), every window ended at once with "n": the time per picture from its
# announcement to its saved file, with the in-memory window in this process. Beside it the same
# run without a window (reading, decoding and saving only). Aim: at most 0.25 s per picture.
#
#   bash bench/run-loop-bench.sh [runs]        (default 3 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/common.sh
bench_build jpeg_decode_bench loop_bench
build=build-bench

bench_workdir loop-bench
photo=$work/photo.jpg
"$build/bench/jpeg_decode_bench" --make-photo "$photo"
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes, 50 copies"
echo

TMPDIR=$work KADREX_BENCH_PHOTO=$photo "$build/bench/loop_bench" --benchmark_repetitions="$runs" \
    --benchmark_out="$work/bench.csv" --benchmark_out_format=csv
echo
# The counter's median over the runs, in seconds per picture.
per_picture() {
    awk -F, -v name="\"$1/iterations:1/real_time_median\"" '
        $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"s_per_picture\"" || $i == "s_per_picture") col = i }
        $1 == name { print $col }' "$work/bench.csv"
}
window=$(per_picture BM_run_window_n)
bare=$(per_picture BM_run_no_window)
awk -v w="$window" -v b="$bare" 'BEGIN {
    printf "median time per picture, window ended with \"n\": %.3f s\n", w
    printf "median time per picture, no window:             %.3f s\n", b
    printf "aim: at most 0.25 s per picture: %s\n", (w <= 0.25 ? "met" : "NOT met")
}'

# The next window after the key that ends one window, each window left open 400 ms first
# (longer than the next picture takes to prepare), median over 20 pictures; on the baseline
# photo and on a progressive one (cjpeg -progressive -quality 95), beside djpeg decoding each.
# Aim: at most 60 ms after the key.
djpeg "$photo" >"$work/photo.ppm"
progressive=$work/progressive.jpg
cjpeg -progressive -quality 95 "$work/photo.ppm" >"$progressive"
rm -f "$work/photo.ppm"
echo
echo "progressive photo: 6000 x 4000 pixels, quality 95, $(stat -c %s "$progressive") bytes"
for kind in baseline progressive; do
    file=$photo
    [ "$kind" = progressive ] && file=$progressive
    TMPDIR=$work KADREX_BENCH_PHOTO=$file "$build/bench/loop_bench" --benchmark_filter=BM_next_window_after_key \
        --benchmark_out="$work/next-$kind.csv" --benchmark_out_format=csv >/dev/null
    next=$(awk -F, '$1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"next_window_ms\"" || $i == "next_window_ms") col = i }
                    $1 ~ /BM_next_window_after_key/ { print $col }' "$work/next-$kind.csv")
    times=()
    for _ in 1 2 3; do
        s=$(date +%s%N)
        djpeg "$file" >/dev/null
        times+=($((($(date +%s%N) - s) / 1000000)))
    done
    dj=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
    awk -v n="$next" -v d="$dj" -v k="$kind" 'BEGIN {
        printf "%-11s next window after the key (median of 19): %6.1f ms   aim <= 60 ms: %s   (djpeg: %d ms)\n",
               k, n, (n <= 60 ? "met" : "NOT met"), d
    }'
done
