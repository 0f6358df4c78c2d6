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
cmake --build "$build" -j2 --target kadrex x11_next_window_bench >/dev/null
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
# twenty fresh copies of $1 in $work/run, a minute apart by their file times
fresh_copies() {
    rm -rf "$work/run"
    mkdir "$work/run"
    for i in $(seq -w 1 20); do
        cp "$1" "$work/run/photo$i.jpg"
        touch -d "@$((1300000000 + 10#$i * 60))" "$work/run/photo$i.jpg"
    done
}
# x11 HOLD_MS FIGURE: the figure x11_next_window_bench prints for a run over fresh copies
x11() {
    fresh_copies "$file"
    HOME=$work "$build/bench/x11_next_window_bench" "$build/kadrex" "$work/run" 20 "$1" | awk -v k="$2" '$1 == k { print $2 }'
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
