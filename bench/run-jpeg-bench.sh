#!/usr/bin/env bash
# Decoding speed of a 24-megapixel photo (6000 x 4000, quality 90, made at run time):
# bmp_read_jpeg_stream into each record layout, beside `djpeg -bmp` on the same file in the
# same run, and the ratio of the two. Aim: the bottom-up (WINDIB) decode takes no more than
# 1.1 x djpeg's time.
#
#   bash bench/run-jpeg-bench.sh [runs]        (default 10 runs of each)
#
# Installs what is missing (hyperfine among it) and times djpeg with hyperfine.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
source bench/common.sh
bench_build --with-outside-tools jpeg_decode_bench
bench=build-bench/bench/jpeg_decode_bench

bench_workdir jpeg-bench
photo=$work/photo.jpg
"$bench" --make-photo "$photo"
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes"
echo

# djpeg: median wall time and median CPU time (user + system) of one run, in ms. Its BMP
# output is what the aim is measured against; its PPM output (top-down, no BMP writer) is
# shown beside it as the cost of the decoding alone.
djpeg_bmp="djpeg -bmp -outfile /dev/null $photo"
djpeg_pnm="djpeg -pnm -outfile /dev/null $photo"
if command -v hyperfine >/dev/null; then
    hyperfine -N --style basic --warmup 2 --runs "$runs" --export-csv "$work/djpeg.csv" "$djpeg_bmp" "$djpeg_pnm"
    djpeg_times() { awk -F, -v row="$1" 'NR == row + 1 { printf "%.1f %.1f\n", $4 * 1000, ($5 + $6) * 1000 }' "$work/djpeg.csv"; }
else
    median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    TIMEFORMAT='%R %U %S'
    row=0
    for cmd in "$djpeg_bmp" "$djpeg_pnm"; do
        row=$((row + 1))
        $cmd
        for _ in $(seq "$runs"); do { time $cmd; } 2>>"$work/djpeg$row.times"; done
        echo "$cmd: $runs runs timed"
    done
    djpeg_times() {
        echo "$(awk '{ printf "%.1f\n", $1 * 1000 }' "$work/djpeg$1.times" | median)" \
            "$(awk '{ printf "%.1f\n", ($2 + $3) * 1000 }' "$work/djpeg$1.times" | median)"
    }
fi
read -r djpeg_wall djpeg_cpu < <(djpeg_times 1)
read -r pnm_wall pnm_cpu < <(djpeg_times 2)
echo

# Our decoder, in process: median over the runs of each benchmark.
KADREX_BENCH_PHOTO=$photo "$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/bench.csv" --benchmark_out_format=csv
echo
ours() { awk -F, -v name="\"$1/min_time:2.000/real_time_median\"" '$1 == name { printf "%.1f %.1f\n", $3, $4 }' "$work/bench.csv"; }
read -r windib_wall windib_cpu < <(ours decode/windib)
read -r topdown_wall topdown_cpu < <(ours decode/topdown)
read -r fresh_wall fresh_cpu < <(ours decode_fresh/windib)

awk -v dw="$djpeg_wall" -v dc="$djpeg_cpu" -v ww="$windib_wall" -v wc="$windib_cpu" \
    -v tw="$topdown_wall" -v tc="$topdown_cpu" -v fw="$fresh_wall" -v fc="$fresh_cpu" \
    -v pw="$pnm_wall" -v pc="$pnm_cpu" 'BEGIN {
    printf "%-28s %10s %10s %14s %14s\n", "median of one decode", "wall ms", "CPU ms", "wall / djpeg", "CPU / djpeg"
    printf "%-28s %10.1f %10.1f\n", "djpeg -bmp", dw, dc
    printf "%-28s %10.1f %10.1f %14.2f %14.2f\n", "djpeg -pnm (reference)", pw, pc, pw / dw, pc / dc
    printf "%-28s %10.1f %10.1f %14.2f %14.2f\n", "bmp_read_jpeg_stream WINDIB", ww, wc, ww / dw, wc / dc
    printf "%-28s %10.1f %10.1f %14.2f %14.2f\n", "bmp_read_jpeg_stream TOPDOWN", tw, tc, tw / dw, tc / dc
    printf "%-28s %10.1f %10.1f %14.2f %14.2f\n", "  WINDIB, fresh record", fw, fc, fw / dw, fc / dc
    printf "aim: WINDIB / djpeg <= 1.10 (wall %s, CPU %s)\n", (ww / dw <= 1.1 ? "met" : "NOT met"), (wc / dc <= 1.1 ? "met" : "NOT met")
}'
