#!/usr/bin/env bash
# The edit window on a 24-megapixel photo (6000 x 4000, quality 90, made at run time), in a real
# X11 window on a private Xvfb:
#   - the re-render after a key (crop, scale to 800, turn, gamma, contrast, display, XSync);
#   - the same pixels painted again (only their putting to the server), and the re-render,
#     each on a server with MIT-SHM (the pixels through shared memory) beside one without
#     (XPutImage);
#   - the first show of a picture (its stored edits and size, decoding, the first rendering and
#     the paint of a new window), beside vipsthumbnail making an 800-pixel preview of the file;
#   - a zoom (x) on a 5 % crop, from the key to the sharp view on the screen (the coarse view
#     shown first, the part decoded alone at full size), beside djpeg decoding the whole file.
# Aims on this machine: re-render at most 50 ms median; first show at most 0.5 x vipsthumbnail.
#
#   bash bench/run-edit-bench.sh [runs of vipsthumbnail, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
source bench/common.sh
bench_start edit-bench --with-outside-tools jpeg_decode_bench edit_window_bench
bench_photo
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes"

bench_xvfb 1280x1024 -extension MIT-SHM
noshm_display=$DISPLAY
bench_xvfb 1280x1024

"$build/bench/edit_window_bench" --photo="$photo" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/bench.json" --benchmark_out_format=json
DISPLAY=$noshm_display "$build/bench/edit_window_bench" --photo="$photo" --benchmark_repetitions=5 \
    --benchmark_filter='BM_ReRenderAfterKey|BM_PaintAgain' \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/noshm.json" --benchmark_out_format=json
median_ms() {
    python3 -c 'import json,sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"].startswith(sys.argv[2] + "/") and b["name"].endswith("_median"): print("%.1f" % b["real_time"])' \
        "${2:-$work/bench.json}" "$1"
}
rerender=$(median_ms BM_ReRenderAfterKey)
rerender_noshm=$(median_ms BM_ReRenderAfterKey "$work/noshm.json")
paint=$(median_ms BM_PaintAgain)
paint_noshm=$(median_ms BM_PaintAgain "$work/noshm.json")
first=$(median_ms BM_FirstShow)
zoom=$(median_ms BM_ZoomToSharp)

# djpeg decoding the whole file (to /dev/null); median of $runs.
times=()
for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    djpeg "$photo" >/dev/null
    times+=($((($(date +%s%N) - s) / 1000)))
done
dj=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')

# vipsthumbnail: an 800-pixel preview of the same file, as a whole process; median of $runs.
times=()
for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    vipsthumbnail "$photo" --size 800 -o "$work/thumb.jpg" >/dev/null 2>&1
    times+=($((($(date +%s%N) - s) / 1000)))
done
vips=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')

echo "(medians of wall-clock time: the X server's drawing counts too; run it on a quiet machine)"
awk -v r="$rerender" -v rn="$rerender_noshm" -v p="$paint" -v pn="$paint_noshm" -v f="$first" -v v="$vips" \
    -v z="$zoom" -v d="$dj" 'BEGIN {
    printf "re-render after a key, MIT-SHM (median):     %7.1f ms   aim <= 50 ms: %s\n", r, (r <= 50 ? "met" : "NOT met")
    printf "re-render after a key, XPutImage (median):   %7.1f ms   MIT-SHM / XPutImage %.2f\n", rn, r / rn
    printf "paint again, MIT-SHM (median):               %7.1f ms\n", p
    printf "paint again, XPutImage (median):             %7.1f ms   MIT-SHM / XPutImage %.2f\n", pn, p / pn
    printf "first show of the picture (median):          %7.1f ms\n", f
    printf "vipsthumbnail --size 800 (median):           %7.1f ms\n", v
    printf "first show / vipsthumbnail:                  %7.2f     aim <= 0.5: %s\n", f / v, (f / v <= 0.5 ? "met" : "NOT met")
    printf "zoom on a 5 %% crop, key to sharp (median):   %7.1f ms\n", z
    printf "djpeg, the whole file (median):              %7.1f ms   zoom / djpeg %.2f\n", d, z / d
}'
