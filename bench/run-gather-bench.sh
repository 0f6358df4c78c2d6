#!/usr/bin/env bash
# Gathering and ordering 1,000 phone photos without decoding them, as every program does before
# it shows or writes one: the names a wildcard stands for, each picture's record (its date taken
# from its EXIF block, its size from its header, its side file), then the date order. The same
# 1,000 pictures as JPEG and as HEIC (12 megapixels, 4032 x 3024, made here by convert, exiftool
# and heif-enc; dates taken a minute apart), in the same run, beside libheif opening each HEIC
# file for its size and Exif item. Aim: HEIC at most 1.5 x JPEG. With KADREX_GATHER_BEFORE
# naming the gather_bench of another build, that build gathers the same folders too.
#
#   bash bench/run-gather-bench.sh [runs] [pictures]      (default 5 runs, 1000 pictures)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_start gather-bench --with-outside-tools gather_bench
runs=${1:-5}
pictures=${2:-1000}

# One phone-sized photo with a phone's EXIF, as JPEG and as HEIC; each copy gets its own date
# taken (a minute apart, following the names) and a file date the other way round.
/usr/bin/convert -size 1008x756 -seed 3 plasma:fractal -resize 4032x3024! -quality 90 "$work/photo.jpg"
exiftool -q -overwrite_original -Make=Google -Model="Pixel 8" -GPSLatitude=48.1 -GPSLatitudeRef=N \
  -DateTimeOriginal="2026:06:01 12:00:00" "$work/photo.jpg"
heif-enc -q 50 "$work/photo.jpg" -o "$work/photo.heic" >/dev/null
mkdir -p "$work/jpeg" "$work/heic"
python3 - "$work" "$pictures" <<'PY'
import os, shutil, sys
work, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    for kind, ext in (("jpeg", "jpg"), ("heic", "heic")):
        p = os.path.join(work, kind, "photo%04d.%s" % (i, ext))
        shutil.copyfile(os.path.join(work, "photo." + ext), p)
        t = 1780000000 + i * 60
        os.utime(p, (t, t))
PY
# The file dates become the dates taken, then the file dates are turned round.
exiftool -q -P -overwrite_original "-DateTimeOriginal<FileModifyDate" "$work/jpeg" "$work/heic"
python3 - "$work" "$pictures" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    for kind, ext in (("jpeg", "jpg"), ("heic", "heic")):
        t = 1790000000 - i * 60
        os.utime(os.path.join(work, kind, "photo%04d.%s" % (i, ext)), (t, t))
PY
echo "photos: $pictures x 4032 x 3024, JPEG $(stat -c %s "$work/photo.jpg") bytes, HEIC $(stat -c %s "$work/photo.heic") bytes each"
echo

bench_run() {
  KADREX_BENCH_JPEGS=$work/jpeg KADREX_BENCH_HEICS=$work/heic "$1" --benchmark_filter="$2" \
    --benchmark_repetitions="$runs" --benchmark_out="$3" --benchmark_out_format=csv
}
bench_run "$build/bench/gather_bench" . "$work/bench.csv"
if [ -n "${KADREX_GATHER_BEFORE:-}" ]; then
  echo
  echo "the other build ($KADREX_GATHER_BEFORE):"
  bench_run "$KADREX_GATHER_BEFORE" BM_gather_ "$work/before.csv"
fi
echo
# The median over the runs of a benchmark's time (ms).
median() {
  awk -F, -v name="\"$1/real_time" '
    $1 == "name" { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } }
    $1 == name "_median\"" { print $col["real_time"] }' "$2"
}
line() {
  awk -v label="$1" -v t="$2" -v j="$3" -v n="$pictures" 'BEGIN {
    printf "%-44s %8.1f ms  (%5.1f us a picture)", label, t, t * 1000 / n
    if (j != "") printf "  %.2f x JPEG", t / j
    printf "\n" }'
}
jpeg=$(median BM_gather_jpeg "$work/bench.csv")
heic=$(median BM_gather_heic "$work/bench.csv")
line "gathering and ordering $pictures JPEG photos:" "$jpeg" ""
line "gathering and ordering $pictures HEIC photos:" "$heic" "$jpeg"
line "libheif opening each HEIC file:" "$(median BM_libheif_open_heic "$work/bench.csv")" ""
if [ -n "${KADREX_GATHER_BEFORE:-}" ]; then
  before_jpeg=$(median BM_gather_jpeg "$work/before.csv")
  line "the other build, $pictures JPEG photos:" "$before_jpeg" ""
  line "the other build, $pictures HEIC photos:" "$(median BM_gather_heic "$work/before.csv")" "$before_jpeg"
fi
awk -v j="$jpeg" -v h="$heic" 'BEGIN { printf "aim: HEIC at most 1.5 x JPEG: %s\n", (h <= 1.5 * j ? "met" : "NOT met") }'
