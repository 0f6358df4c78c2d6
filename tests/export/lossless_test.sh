#!/usr/bin/env bash
# kadrex-export --lossless as a process on real JPEG files made by cjpeg (4:2:0, 4:4:4, 4:2:2,
# grey and progressive; a size off the block grid and one on it): each export, decoded by djpeg,
# equals jpegtran's own lossless transform of the same source (-perfect where the source allows
# it, -trim where a partial block must go), decoded, byte for byte, and the message names the
# crop written. The rectangles jpegtran is given are worked out here by hand from the block
# sizes. Pictures that need more than a crop and a turn are exported the ordinary way (the
# same file as without --lossless) with their line saying why.
#   bash tests/export/lossless_test.sh KADREX_EXPORT
set -euo pipefail
export_bin=$1
for tool in cjpeg djpeg jpegtran wrjpgcom rdjpgcom convert identify exiftool; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kadrex-lossless.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The sources: detail everywhere, so that a block out of place shows.
convert -size 203x141 -seed 7 plasma:fractal -depth 8 "$work/odd.ppm"
convert -size 200x136 -seed 9 plasma:fractal -depth 8 "$work/even.ppm"
cjpeg -sample 2x2 -quality 90 "$work/odd.ppm" >"$work/s420.jpg"   # 203 x 141, blocks 16 x 16
cjpeg -sample 1x1 -quality 90 "$work/even.ppm" >"$work/s444.jpg"  # 200 x 136, blocks 8 x 8
cjpeg -sample 2x1 -quality 90 "$work/odd.ppm" >"$work/s422.jpg"   # 203 x 141, blocks 16 x 8
cjpeg -grayscale -quality 90 "$work/odd.ppm" >"$work/grey.jpg"   # 203 x 141, blocks 8 x 8
cjpeg -progressive -sample 2x2 -quality 90 "$work/odd.ppm" >"$work/prog.jpg"

# name | source | edit comment lines ("" for none) | jpegtran arguments | crop named in the message
cases=(
  "whole|s420||-copy none|crop 203x141+0+0 written for the whole picture, turn 0, nothing moved"
  "aligned|s420|Crop: 64 48 32 16|-crop 64x48+32+16|crop 64x48+32+16 written for the stored crop 64x48+32+16, turn 0, nothing moved"
  "off-grid|s420|Crop: 50 40 37 21|-crop 55x45+32+16|crop 55x45+32+16 written for the stored crop 50x40+37+21, turn 0 (edges moved out to the 16x16 block grid: left 5, top 5)"
  "left-off|s420|Crop: 50 40 37 21\nRotate: 90|-rotate 270 -trim -crop 45x59+16+96|crop 59x45+37+16 written for the stored crop 50x40+37+21, turn 90 (edges moved out to the 16x16 block grid: top 5, right 9)"
  "half-edge|s420|Crop: 100 80 103 61\nRotate: 180|-rotate 180 -trim -crop 89x67+0+0|crop 89x67+103+61 written for the stored crop 100x80+103+61, turn 180 (11 pixels of a partial block trimmed at the right, 13 pixels of a partial block trimmed at the bottom)"
  "right-whole|s420|Rotate: 270|-rotate 90 -trim|crop 203x128+0+0 written for the whole picture, turn 270 (13 pixels of a partial block trimmed at the bottom)"
  "left-whole|s420|Rotate: 90|-rotate 270 -trim|crop 192x141+0+0 written for the whole picture, turn 90 (11 pixels of a partial block trimmed at the right)"
  "right-off|s444|Crop: 30 20 13 9\nRotate: 270|-perfect -rotate 90 -crop 23x35+104+8|crop 35x23+8+9 written for the stored crop 30x20+13+9, turn 270 (edges moved out to the 8x8 block grid: left 5, bottom 3)"
  "half-whole|s444|Rotate: 180|-perfect -rotate 180|crop 200x136+0+0 written for the whole picture, turn 180, nothing moved"
  "left-aligned|s444|Crop: 40 32 16 8\nRotate: 90|-perfect -rotate 270 -crop 32x40+8+144|crop 40x32+16+8 written for the stored crop 40x32+16+8, turn 90, nothing moved"
  "wide-left|s422|Crop: 50 40 37 13\nRotate: 90|-rotate 270 -trim -crop 53x59+0+96|crop 59x53+37+0 written for the stored crop 50x40+37+13, turn 90 (edges moved out to the 16x16 block grid: top 13, right 9)"
  "wide-right|s422|Crop: 50 40 37 13\nRotate: 270|-rotate 90 -trim -crop 43x55+80+32|crop 55x43+32+13 written for the stored crop 50x40+37+13, turn 270 (edges moved out to the 16x16 block grid: left 5, bottom 3)"
  "grey-right|grey|Rotate: 270|-rotate 90 -trim|crop 203x136+0+0 written for the whole picture, turn 270 (5 pixels of a partial block trimmed at the bottom)"
  "progressive|prog|Crop: 50 40 37 21|-crop 55x45+32+16|crop 55x45+32+16 written for the stored crop 50x40+37+21, turn 0 (edges moved out to the 16x16 block grid: left 5, top 5)"
  "half-off|s444|Crop: 21 17 50 60\nRotate: 180|-perfect -rotate 180 -crop 22x20+128+56|crop 22x20+50+60 written for the stored crop 21x17+50+60, turn 180 (edges moved out to the 8x8 block grid: right 1, bottom 3)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name source comment jt note <<<"$c"
  dir=$work/$name
  mkdir -p "$dir/in" "$dir/out"
  if [ -n "$comment" ]; then
    wrjpgcom -replace -comment "$(printf "$comment\n")" "$work/$source.jpg" >"$dir/in/p.jpg"
  else
    cp "$work/$source.jpg" "$dir/in/p.jpg"
  fi
  # shellcheck disable=SC2086
  jpegtran $jt "$work/$source.jpg" >"$dir/expected.jpg" || { fail "$name: jpegtran $jt"; continue; }
  if ! "$export_bin" --lossless -j 1 -o "$dir/out" "$dir/in/p.jpg" >"$dir/log" 2>&1; then
    fail "$name: the export failed"; cat "$dir/log"; continue
  fi
  grep -qxF "  Lossless: $note." "$dir/log" || { fail "$name: message"; cat "$dir/log"; }
  grep -q "Modifying" "$dir/log" && fail "$name: decoded and edited"
  djpeg -ppm "$dir/expected.jpg" >"$dir/expected.ppm"
  djpeg -ppm "$dir/out/p.jpg" >"$dir/got.ppm" || { fail "$name: output not decodable"; continue; }
  cmp -s "$dir/expected.ppm" "$dir/got.ppm" || fail "$name: pixels differ from jpegtran $jt"
  # The edit comment stays behind: read again, the copy is not cropped and turned once more.
  rdjpgcom "$dir/out/p.jpg" | grep -q -e Crop: -e Rotate: && fail "$name: the edit comment was copied"
  echo "ok $name"
done

# A photo the camera stored sideways (EXIF orientation 6, no turn of its own): the turn that
# shows it upright is written, and the copy's orientation is 1. Its date, GPS, XMP, colour
# profile and other comment are kept.
mkdir -p "$work/exif/in" "$work/exif/out"
wrjpgcom -comment "Made by a scanner" "$work/s420.jpg" >"$work/exif/in/p.jpg"
profile=$(ls /usr/share/ghostscript/*/iccprofiles/a98.icc | head -1)
convert -size 64x48 xc:red "$work/exif/thumb.jpg"
exiftool -q -overwrite_original -n -Orientation=6 -DateTimeOriginal="2011:07:09 14:05:00" \
  -GPSLatitude=52.5 -GPSLatitudeRef=N -XMP-dc:Title="Pier" "-ICC_Profile<=$profile" \
  -ExifImageWidth=203 -ExifImageHeight=141 "-ThumbnailImage<=$work/exif/thumb.jpg" "$work/exif/in/p.jpg"
jpegtran -rotate 90 -trim "$work/s420.jpg" | djpeg -ppm >"$work/exif/expected.ppm"
"$export_bin" --lossless -o "$work/exif/out" "$work/exif/in/p.jpg" >"$work/exif/log" 2>&1 || fail "exif: the export failed"
djpeg -ppm "$work/exif/out/p.jpg" | cmp -s - "$work/exif/expected.ppm" || fail "exif: pixels differ from jpegtran -rotate 90"
[ "$(exiftool -s3 -n -Orientation "$work/exif/out/p.jpg")" = 1 ] || fail "exif: orientation not 1"
[ "$(rdjpgcom "$work/exif/out/p.jpg")" = "Made by a scanner" ] || fail "exif: the other comment was not kept"
[ "$(exiftool -s3 -DateTimeOriginal "$work/exif/out/p.jpg")" = "2011:07:09 14:05:00" ] || fail "exif: date lost"
[ "$(exiftool -s3 -n -GPSLatitude "$work/exif/out/p.jpg")" = 52.5 ] || fail "exif: GPS lost"
[ "$(exiftool -s3 -XMP-dc:Title "$work/exif/out/p.jpg")" = Pier ] || fail "exif: XMP lost"
exiftool -b -ICC_Profile "$work/exif/out/p.jpg" | cmp -s - "$profile" || fail "exif: colour profile not kept"
# The metadata fits the copy: its own size, no thumbnail of the whole picture; the place goes
# with --strip-location, everything but the profile with --strip-metadata.
[ "$(exiftool -s3 -n -ExifImageWidth -ExifImageHeight "$work/exif/out/p.jpg" | xargs)" = "$(identify -format '%w %h' "$work/exif/out/p.jpg")" ] ||
  fail "exif: the copy's size not in its EXIF ($(exiftool -s3 -n -ExifImageWidth -ExifImageHeight "$work/exif/out/p.jpg" | xargs))"
[ -z "$(exiftool -s3 -ThumbnailLength "$work/exif/out/p.jpg")" ] || fail "exif: the picture's thumbnail kept"
"$export_bin" --lossless --strip-location -o "$work/exif/nogps" "$work/exif/in/p.jpg" >/dev/null 2>&1 || fail "exif: --strip-location failed"
[ -z "$(exiftool -s3 -GPSLatitude "$work/exif/nogps/p.jpg")" ] || fail "exif: --strip-location kept the place"
[ "$(exiftool -s3 -DateTimeOriginal "$work/exif/nogps/p.jpg")" = "2011:07:09 14:05:00" ] || fail "exif: --strip-location lost the date"
"$export_bin" --lossless --strip-metadata -o "$work/exif/bare" "$work/exif/in/p.jpg" >/dev/null 2>&1 || fail "exif: --strip-metadata failed"
[ -z "$(exiftool -s3 -DateTimeOriginal "$work/exif/bare/p.jpg")" ] || fail "exif: --strip-metadata kept the EXIF"
exiftool -b -ICC_Profile "$work/exif/bare/p.jpg" | cmp -s - "$profile" || fail "exif: --strip-metadata lost the profile"
echo "ok exif"

# Exported the ordinary way: the same file as without --lossless, and the line saying why.
convert "$work/odd.ppm" "$work/p.png"
# name | file | edit comment lines | options | reason
ordinary=(
  "gamma|p.jpg|Crop: 50 40 37 21\nRotate: 90\nGamma: 1.2||the picture has a gamma edit"
  "contrast|p.jpg|Contrast: 1.3||the picture has a contrast edit"
  "caption|p.jpg|Rotate: 90\nThe harbour at dusk||the picture has a caption to draw"
  "maxdim|p.jpg|Rotate: 90|--maxdim 100|a size limit applies (--maxdim)"
  "sharpen|p.jpg|Rotate: 90|--sharpen|sharpening is asked"
  "png|p.png|||it is not a JPEG file"
)
for c in "${ordinary[@]}"; do
  IFS='|' read -r name file comment options reason <<<"$c"
  dir=$work/ord-$name
  mkdir -p "$dir/in" "$dir/plain" "$dir/lossless"
  if [ "$file" = p.png ]; then
    cp "$work/p.png" "$dir/in/$file"
  else
    wrjpgcom -replace -comment "$(printf "$comment\n")" "$work/s420.jpg" >"$dir/in/$file"
  fi
  # shellcheck disable=SC2086
  "$export_bin" $options -o "$dir/plain" "$dir/in/$file" >/dev/null 2>&1 || fail "$name: the ordinary export failed"
  # shellcheck disable=SC2086
  "$export_bin" --lossless $options -o "$dir/lossless" "$dir/in/$file" >"$dir/log" 2>&1 || fail "$name: the export failed"
  grep -qxF "  Not lossless, exported the ordinary way: $reason." "$dir/log" || { fail "$name: message"; cat "$dir/log"; }
  out=$(ls "$dir/plain")
  cmp -s "$dir/plain/$out" "$dir/lossless/$out" || fail "$name: not the ordinary export"
  echo "ok ordinary $name"
done

# A caption left out by --caption-size 0 does not stand in the way.
mkdir -p "$work/nocap/in" "$work/nocap/out"
wrjpgcom -replace -comment "$(printf 'Rotate: 90\nThe harbour at dusk\n')" "$work/s420.jpg" >"$work/nocap/in/p.jpg"
"$export_bin" --lossless --caption-size 0 -o "$work/nocap/out" "$work/nocap/in/p.jpg" >"$work/nocap/log" 2>&1 || fail "nocap: failed"
grep -q "^  Lossless: crop 192x141+0+0" "$work/nocap/log" || { fail "nocap: not lossless"; cat "$work/nocap/log"; }

# --lossless writes JPEG files only.
set +e
"$export_bin" --lossless --png -o "$work/none" "$work/s420.jpg" >/dev/null 2>"$work/usage"
status=$?
set -e
[ $status = 2 ] && grep -q "can't go with --png" "$work/usage" || fail "--png: status $status"

if [ $fails != 0 ]; then
  echo "$fails failed"
  exit 1
fi
echo "all passed"
