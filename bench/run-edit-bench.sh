#!/usr/bin/env bash
# The edit window on a 24-megapixel photo (6000 x 4000, quality 90, made at run time), in a real
# X11 window on a private Xvfb:
#   - the re-render after a key (crop, scale to 800, turn, gamma, contrast, display, XSync);
#   - the first show of a picture (its stored edits and size, decoding, the first rendering and
#     the paint of a new window), beside vipsthumbnail making an 800-pixel preview of the file.
# Aims on this machine: re-render at most 50 ms median; first show at most 0.6 x vipsthumbnail.
#
#   bash bench/run-edit-bench.sh [runs of vipsthumbnail, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
source bench/common.sh
bench_start edit-bench --with-outside-tools jpeg_decode_bench edit_window_bench
bench_photo
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes"

bench_xvfb 1280x1024

"$build/bench/edit_window_bench" --photo="$photo" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/bench.json" --benchmark_out_format=json
median_ms() {
    python3 -c 'import json,sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].startswith(sys.argv[2] + "/") and b["name"].endswith("_median"): print("%.1f" % b["real_time"])' \
        "$work/bench.json" "$1"
}
rerender=$(median_ms BM_ReRenderAfterKey)
first=$(median_ms BM_FirstShow)

# vipsthumbnail: an 800-pixel preview of the same file, as a whole process; median of $runs.
times=()
for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    vipsthumbnail "$photo" --size 800 -o "$work/thumb.jpg" >/dev/null 2>&1
    times+=($((($(date +%s%N) - s) / 1000)))
done
vips=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')

echo "(medians of wall-clock time: the X server's drawing counts too; run it on a quiet machine)"
awk -v r="$rerender" -v f="$first" -v v="$vips" 'BEGIN {
    printf "re-render after a key (median):      %7.1f ms   aim <= 50 ms: %s\n", r, (r <= 50 ? "met" : "NOT met")
    printf "first show of the picture (median):  %7.1f ms\n", f
    printf "vipsthumbnail --size 800 (median):   %7.1f ms\n", v
    printf "first show / vipsthumbnail:          %7.2f     aim <= 0.6: %s\n", f / v, (f / v <= 0.6 ? "met" : "NOT met")
}'
