#!/usr/bin/env bash
# The whole editing run over a folder of 50 photos of 24 megapixels (6000 x 4000, quality 90,
# made at run time), every window ended at once with "n": the time per picture from its
# announcement to its saved file, with the in-memory window in this process. Beside it the same
# run without a window (reading, decoding and saving only). Aim: at most 0.25 s per picture.
#
#   bash bench/run-loop-bench.sh [runs]        (default 3 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_start loop-bench --with-outside-tools jpeg_decode_bench loop_bench
bench_photo
runs=${1:-3}
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes, 50 copies"
echo

TMPDIR=$work KADREX_BENCH_PHOTO=$photo "$build/bench/loop_bench" --benchmark_filter=BM_run_ --benchmark_repetitions="$runs" \
    --benchmark_out="$work/bench.csv" --benchmark_out_format=csv
echo
# The counter's median over the runs (the one run's value for a single run), in seconds per
# picture.
per_picture() {
    awk -F, -v name="\"$1/iterations:1/real_time" '
        $1 == "name" { for (i = 1; i <= NF; i++) if ($i == "\"s_per_picture\"" || $i == "s_per_picture") col = i }
        $1 == name "_median\"" { median = $col }
        $1 == name "\"" { one = $col }
        END { print (median != "" ? median : one) }' "$work/bench.csv"
}
window=$(per_picture BM_run_window_n)
bare=$(per_picture BM_run_no_window)
awk -v w="$window" -v b="$bare" 'BEGIN {
    printf "median time per picture, window ended with \"n\": %.3f s\n", w
    printf "median time per picture, no window:             %.3f s\n", b
    printf "aim: at most 0.25 s per picture: %s\n", (w <= 0.25 ? "met" : "NOT met")
}'

# The next window after the key that ends one window, as a user sees it: `kadrex` as its own
# process on a private Xvfb, on 20 copies of the photo; x11_next_window_bench reads each window
# back until the picture is on it, holds it open and ends it with "n". On the baseline photo and
# on a progressive one (cjpeg -progressive -quality 95), beside djpeg decoding each file and
# vipsthumbnail making an 800-pixel preview of it.
#   - prepared: each window held 400 ms, or twice djpeg's time when that is longer (longer
#     than the next picture takes to prepare);
#     aim: the next picture on screen at most 60 ms after the key;
#   - not prepared: each window ended at once, so the next picture is still being prepared;
#     aim: at most 0.6 x djpeg's time to decode it;
#   - the first window from the program's start; aim: at most 0.5 x vipsthumbnail (baseline),
#     0.8 x (progressive).
# The same on 12-megapixel HEIC photos (4032 x 3024, made by convert and heif-enc as in
# run-heif-bench.sh), given to kadrex as the wildcard 'run/*.heic', beside the JPEG they were
# made from: prepared, each window held twice libheif's time to decode the photo (at least
# 400 ms), the same 60 ms aim; not prepared, beside libheif's decoding alone (heif_decode_bench).
cmake --build "$build" -j2 --target kadrex x11_next_window_bench heif_decode_bench >/dev/null
bench_xvfb 1280x1024
djpeg "$photo" >"$work/photo.ppm"
progressive=$work/progressive.jpg
cjpeg -progressive -quality 95 "$work/photo.ppm" >"$progressive"
rm -f "$work/photo.ppm"
echo
echo "progressive photo: 6000 x 4000 pixels, quality 95, $(stat -c %s "$progressive") bytes"
echo "(medians of wall-clock time under Xvfb: run it on a quiet machine)"
median_of_3() {
    local times=() s
    for _ in 1 2 3; do
        s=$(date +%s%N)
        "$@" >/dev/null 2>&1
        times+=($((($(date +%s%N) - s) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
# twenty fresh copies of $1 in $work/run (named with its extension), a minute apart by their
# file times
fresh_copies() {
    rm -rf "$work/run"
    mkdir "$work/run"
    local ext=${1##*.}
    for i in $(seq -w 1 20); do
        cp "$1" "$work/run/photo$i.$ext"
        touch -d "@$((1300000000 + 10#$i * 60))" "$work/run/photo$i.$ext"
    done
}
# x11 HOLD_MS FIGURE: the figure x11_next_window_bench prints for a run over fresh copies of
# $file (a JPEG's folder, or the wildcard of the copies for another format: kadrex folders hold
# JPEGs only)
x11() {
    fresh_copies "$file"
    local given=$work/run
    case $file in *.jpg) ;; *) given="$work/run/*.${file##*.}" ;; esac
    HOME=$work "$build/bench/x11_next_window_bench" "$build/kadrex" "$given" 20 "$1" | awk -v k="$2" '$1 == k { print $2 }'
}
for kind in baseline progressive; do
    file=$photo
    [ "$kind" = progressive ] && file=$progressive
    dj=$(median_of_3 djpeg "$file")
    hold=$((2 * dj > 400 ? 2 * dj : 400))
    prepared=$(x11 "$hold" next_window_ms)
    unprepared=$(x11 0 next_window_ms)
    first=$(x11 "$hold" first_show_ms)
    vt=$(median_of_3 vipsthumbnail "$file" --size 800 -o "$work/thumb.jpg")
    first_aim=0.5
    [ "$kind" = progressive ] && first_aim=0.8
    awk -v p="$prepared" -v u="$unprepared" -v f="$first" -v d="$dj" -v v="$vt" -v k="$kind" -v fa="$first_aim" 'BEGIN {
        printf "%s:\n", k
        printf "  next window after the key, prepared (median of 19):     %6.1f ms   aim <= 60 ms: %s\n",
               p, (p <= 60 ? "met" : "NOT met")
        printf "  next window after the key, not prepared (median of 19): %6.1f ms = %.2f x djpeg (%d ms)   aim <= 0.6: %s\n",
               u, u / d, d, (u / d <= 0.6 ? "met" : "NOT met")
        printf "  first window from the start:                            %6.1f ms = %.2f x vipsthumbnail (%d ms)   aim <= %s: %s\n",
               f, f / v, v, fa, (f / v <= fa ? "met" : "NOT met")
    }'
done

# 12-megapixel HEIC beside the JPEG it was made from.
/usr/bin/convert -size 1008x756 -seed 3 plasma:fractal -resize 4032x3024! -quality 90 "$work/phone.jpg"
heif-enc -q 50 "$work/phone.jpg" -o "$work/phone.heic" >/dev/null
echo
echo "phone photo: 4032 x 3024 pixels, HEIC (heif-enc -q 50) $(stat -c %s "$work/phone.heic") bytes, made from a JPEG (quality 90) of $(stat -c %s "$work/phone.jpg") bytes"
KADREX_BENCH_HEIC=$work/phone.heic "$build/bench/heif_decode_bench" --benchmark_filter=libheif_decode \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/heif.csv" --benchmark_out_format=csv >/dev/null 2>&1
libheif=$(awk -F, '$1 == "\"libheif_decode/min_time:2.000/real_time_median\"" { printf "%.0f\n", $3 }' "$work/heif.csv")
for kind in heic jpg; do
    file=$work/phone.$kind
    if [ "$kind" = heic ]; then peer=$libheif peer_name=libheif; else peer=$(median_of_3 djpeg "$file") peer_name=djpeg; fi
    hold=$((2 * peer > 400 ? 2 * peer : 400))
    prepared=$(x11 "$hold" next_window_ms)
    unprepared=$(x11 0 next_window_ms)
    first=$(x11 "$hold" first_show_ms)
    awk -v p="$prepared" -v u="$unprepared" -v f="$first" -v d="$peer" -v n="$peer_name" -v k="$kind" 'BEGIN {
        printf "12 megapixels, %s:\n", (k == "heic" ? "HEIC" : "the JPEG it was made from")
        printf "  next window after the key, prepared (median of 19):     %6.1f ms   aim <= 60 ms: %s\n",
               p, (p <= 60 ? "met" : "NOT met")
        printf "  next window after the key, not prepared (median of 19): %6.1f ms = %.2f x %s (%d ms)\n",
               u, u / d, n, d
        printf "  first window from the start:                            %6.1f ms\n", f
    }'
done
