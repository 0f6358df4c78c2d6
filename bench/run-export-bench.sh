#!/usr/bin/env bash
# Exporting a 24-megapixel photo (6000 x 4000, quality 90) whose edit comment holds a crop,
# a quarter turn, gamma, contrast and a caption: kadrex-export beside ImageMagick's convert
# doing the same crop, turn and gamma into a JPEG of the same quality, in the same run.
# Aim: kadrex-export takes at most 0.5 x convert's time.
#
# The same photo with metadata (EXIF with date, camera and GPS, XMP) and an Adobe RGB (1998)
# profile (Ghostscript's a98.icc), put in by exiftool: the ordinary export, which keeps the
# profile and the pixel values, beside convert in the same run (aim: within 5 % of the figure of
# the photo without them, 0.19 x convert), and with --srgb, which converts the 3500 x 5000 copy
# to sRGB through Little CMS, beside Little CMS's own jpgicc converting the whole photo.
#
# Then twenty such photos (plain, no stored edits), once all baseline (quality 90) and once all
# progressive (made with cjpeg -progressive -quality 95), each scaled so that its larger side is
# 1600 pixels and written as a JPEG of quality 90: kadrex-export with -j 1 and -j 2 beside
# ImageMagick's convert (one process a photo, in turn) and vipsthumbnail (one process for all).
# Aim: kadrex-export -j 2 takes at most 0.6 x the time of -j 1.
#
#   bash bench/run-export-bench.sh [runs] [batch-runs]   (default 5 runs of each single-photo
#                                                         command, 3 of each twenty-photo one)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
batch_runs=${2:-3}
source bench/common.sh
bench_start export-bench --with-outside-tools jpeg_decode_bench kadrex-export
export_bin=build-bench/kadrex-export
build-bench/bench/jpeg_decode_bench --make-photo "$work/plain.jpg"
# The edits: a 5000 x 3500 crop at (400, 300), a quarter turn to the left, gamma 1.2,
# contrast 1.2, and a one-line caption.
wrjpgcom -replace -comment "$(printf 'Crop: 5000 3500 400 300\nRotate: 90\nGamma: 1.2\nContrast: 1.2\nThe harbour at dusk, from the old pier\n')" \
  "$work/plain.jpg" >"$work/photo.jpg"
photo=$work/photo.jpg
exiftool -q -o "$work/meta.jpg" -DateTimeOriginal="2021:05:06 07:08:09" -Make=Canon -Model="EOS 5D" \
  -GPSLatitude=52.5 -GPSLatitudeRef=N -GPSLongitude=13.4 -GPSLongitudeRef=E -XMP-dc:Title=Harbour \
  "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc" "$photo"
meta_photo=$work/meta.jpg
echo "photo: 6000 x 4000 pixels, quality 90, $(stat -c %s "$photo") bytes; output 3500 x 5000, quality 90"

# ImageMagick's own convert (Debian's, not a wrapper that may come first on PATH).
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=$(command -v convert)

# The output folder is emptied before each run (kadrex-export never replaces a file).
bench_empty_out_each_run
measure() { bench_keep 64 "$@"; }

echo "medians of $runs runs"
echo
measure "convert: crop, turn, gamma, quality 90" \
  "$convert_bin" "$photo" -crop 5000x3500+400+300 +repage -rotate -90 -gamma 1.2 -quality 90 "$work/out/im.jpg"
measure "convert: read and write only, quality 90" \
  "$convert_bin" "$photo" -quality 90 "$work/out/im.jpg"
measure "kadrex-export: crop, turn, gamma, contrast, caption" \
  "$export_bin" -o "$work/out" "$photo"
measure "kadrex-export: the same, sharpened" \
  "$export_bin" --sharpen -o "$work/out" "$photo"
measure "kadrex-export: the same as PNG" \
  "$export_bin" --png -o "$work/out" "$photo"
measure "kadrex-export: the same, with EXIF, XMP and a profile" \
  "$export_bin" -o "$work/out" "$meta_photo"
measure "kadrex-export --srgb: the same, converted to sRGB" \
  "$export_bin" --srgb -o "$work/out" "$meta_photo"
measure "jpgicc: the photo to sRGB, quality 90" \
  jpgicc -q 90 "$meta_photo" "$work/out/icc.jpg"
echo
awk -v k="${wall_ms["kadrex-export: crop, turn, gamma, contrast, caption"]}" \
    -v c="${wall_ms["convert: crop, turn, gamma, quality 90"]}" \
    'BEGIN { printf "kadrex-export / convert (wall): %.2f (aim: at most 0.5)\n", k / c }'
awk -v k="${wall_ms["kadrex-export: the same, with EXIF, XMP and a profile"]}" \
    -v p="${wall_ms["kadrex-export: crop, turn, gamma, contrast, caption"]}" \
    -v c="${wall_ms["convert: crop, turn, gamma, quality 90"]}" \
    'BEGIN { printf "with metadata and a profile: kadrex-export / convert (wall): %.2f, %+.1f %% against the photo without them (aim: within 5 %%)\n", k / c, 100 * (k - p) / p }'
awk -v s="${wall_ms["kadrex-export --srgb: the same, converted to sRGB"]}" \
    -v k="${wall_ms["kadrex-export: the same, with EXIF, XMP and a profile"]}" \
    'BEGIN { printf "--srgb: the conversion of 17.5 megapixels costs %.0f ms (%.2f x the ordinary export)\n", s - k, s / k }'

# Twenty photos at a time.
echo
for kind in baseline progressive; do
  mkdir "$work/$kind"
  if [ $kind = baseline ]; then
    source_photo=$work/plain.jpg
  else
    djpeg "$work/plain.jpg" | cjpeg -progressive -quality 95 >"$work/progressive.jpg"
    source_photo=$work/progressive.jpg
  fi
  for i in $(seq -w 1 20); do
    cp "$source_photo" "$work/$kind/photo$i.jpg"
    touch -d "2020-01-01 00:$i:00" "$work/$kind/photo$i.jpg"
  done
done
echo "twenty photos: 6000 x 4000 pixels, baseline $(stat -c %s "$work/plain.jpg") bytes," \
     "progressive $(stat -c %s "$work/progressive.jpg") bytes each; output 1600 x 1067, quality 90"
convert_each() { # convert, one photo after another, as a shell loop over the folder would
  local f
  for f in "$1"/*.jpg; do
    "$convert_bin" "$f" -resize 1600x1600 -quality 90 "$work/out/$(basename "$f")"
  done
}
runs=$batch_runs
echo "medians of $runs runs"
for kind in baseline progressive; do
  set_folder=$work/$kind
  echo
  measure "20 $kind: convert -resize 1600x1600, each" convert_each "$set_folder"
  measure "20 $kind: vipsthumbnail --size 1600" \
    vipsthumbnail --size 1600 -o "$work/out/%s.jpg[Q=90]" "$set_folder"/*.jpg
  measure "20 $kind: kadrex-export --maxdim 1600 -j 1" \
    "$export_bin" -j 1 --caption-size 0 --maxdim 1600 -o "$work/out" "$set_folder"
  measure "20 $kind: kadrex-export --maxdim 1600 -j 2" \
    "$export_bin" -j 2 --caption-size 0 --maxdim 1600 -o "$work/out" "$set_folder"
  awk -v one="${wall_ms["20 $kind: kadrex-export --maxdim 1600 -j 1"]}" \
      -v two="${wall_ms["20 $kind: kadrex-export --maxdim 1600 -j 2"]}" \
      -v k="$kind" 'BEGIN { printf "%s: kadrex-export -j 2 / -j 1 (wall): %.2f (aim: at most 0.6)\n", k, two / one }'
done
