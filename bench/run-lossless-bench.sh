#!/usr/bin/env bash
# kadrex-export --lossless on twenty 24-megapixel photos (6000 x 4000, quality 90, 4:2:0) whose
# edit comments hold a crop off the block grid (5000 x 3500 at 400, 300) and a quarter turn to
# the left, beside jpegtran doing the same transforms (one process a photo, in turn, as a shell
# loop would) in the same run: -rotate 270 and the crop kadrex-export writes, which moves the
# edges that become the left and top out to the 16-pixel block grid. Both keep every segment.
# Aim: kadrex-export --lossless -j 1 takes at most 1.2 x jpegtran's time. The default -j (one
# picture a processor) is shown beside it.
#
#   bash bench/run-lossless-bench.sh [runs]   (default 3 runs of each command)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/common.sh
bench_start lossless-bench --with-outside-tools jpeg_decode_bench kadrex-export
export_bin=build-bench/kadrex-export
build-bench/bench/jpeg_decode_bench --make-photo "$work/plain.jpg"
wrjpgcom -replace -comment "$(printf 'Crop: 5000 3500 400 300\nRotate: 90\n')" "$work/plain.jpg" >"$work/photo.jpg"
mkdir "$work/set"
for i in $(seq -w 1 20); do
  cp "$work/photo.jpg" "$work/set/photo$i.jpg"
  touch -d "2020-01-01 00:$i:00" "$work/set/photo$i.jpg"
done
# The crop of the turned picture: the stored crop's top edge (300) out to 288 and its right
# edge (5400) out to 5408, the picture's width being whole blocks (6000 = 375 x 16).
crop=3512x5008+288+592
echo "twenty photos: 6000 x 4000 pixels, quality 90, $(stat -c %s "$work/photo.jpg") bytes each;" \
     "output 3512 x 5008 (crop 5000 x 3500 at 400, 300 and a quarter turn, the edges moved out)"

# The crop written must be the one given to jpegtran.
mkdir "$work/check"
"$export_bin" --lossless -o "$work/check" "$work/set/photo01.jpg" | grep -q "Lossless: crop 5008x3512+400+288 written" || {
  echo "kadrex-export did not write the expected crop" >&2
  exit 1
}
jpegtran -copy all -rotate 270 -crop "$crop" "$work/set/photo01.jpg" >"$work/check/jt.jpg"
cmp -s <(djpeg -ppm "$work/check/jt.jpg") <(djpeg -ppm "$work/check/photo01.jpg") || {
  echo "kadrex-export and jpegtran wrote different pixels" >&2
  exit 1
}

jpegtran_each() {
  local f
  for f in "$work/set"/*.jpg; do
    jpegtran -copy all -rotate 270 -crop "$crop" -outfile "$work/out/$(basename "$f")" "$f"
  done
}
bench_empty_out_each_run
measure() { bench_keep 56 "$@"; }
echo "medians of $runs runs"
echo
measure "20 photos: jpegtran -rotate 270 -crop, each" jpegtran_each
measure "20 photos: kadrex-export --lossless -j 1" "$export_bin" --lossless -j 1 -o "$work/out" "$work/set"
measure "20 photos: kadrex-export --lossless (-j default)" "$export_bin" --lossless -o "$work/out" "$work/set"
measure "20 photos: kadrex-export, ordinary, -j 1" "$export_bin" -j 1 -o "$work/out" "$work/set"
echo
awk -v k="${wall_ms["20 photos: kadrex-export --lossless -j 1"]}" \
    -v j="${wall_ms["20 photos: jpegtran -rotate 270 -crop, each"]}" \
    'BEGIN { printf "kadrex-export --lossless -j 1 / jpegtran (wall): %.2f (aim: at most 1.2)\n", k / j }'
