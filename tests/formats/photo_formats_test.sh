#!/usr/bin/env bash
# Today's photo formats as the programs meet them: a folder holding a HEIC, an AVIF, a WebP and
# a JPEG XL picture (made by heif-enc, cwebp and cjxl from JPEGs made by convert and exiftool).
# kadrex-export writes four JPEG copies of the right size (the WebP whose EXIF says the camera
# was turned comes out upright), kadrex-album makes four thumbnails, and the HEIC whose EXIF
# DateTimeOriginal is older than every file's date comes first in the album, showing that date.
#   bash tests/formats/photo_formats_test.sh KADREX_EXPORT KADREX_ALBUM
set -euo pipefail
export_bin=$1
album_bin=$2
for tool in convert exiftool heif-enc cwebp cjxl identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kadrex-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
mkdir -p "$work/src" "$work/in" "$work/home"

jpeg() { convert -size "$2" -seed 5 plasma:fractal -quality 92 "$work/src/$1.jpg"; }
jpeg heic 64x40
jpeg avif 48x32
jpeg webp 40x30
jpeg jxl 50x20
exiftool -q -overwrite_original -DateTimeOriginal="2005:01:02 03:04:05" "$work/src/heic.jpg"
exiftool -q -overwrite_original -Orientation#=6 "$work/src/webp.jpg"
heif-enc -q 90 "$work/src/heic.jpg" -o "$work/in/phone.heic" >/dev/null
heif-enc -A -q 90 "$work/src/avif.jpg" -o "$work/in/screen.avif" >/dev/null
cwebp -quiet -metadata exif "$work/src/webp.jpg" -o "$work/in/chat.webp"
cjxl --quiet "$work/src/jxl.jpg" "$work/in/camera.jxl" 2>/dev/null
# Every file's own date after the HEIC's date taken, the HEIC's the latest of them.
touch -d "2020-03-04 05:06:07" "$work/in/screen.avif" "$work/in/chat.webp" "$work/in/camera.jxl"
touch -d "2021-03-04 05:06:07" "$work/in/phone.heic"

# The export: four copies, each of its picture's size (the WebP turned upright).
if ! "$export_bin" -j 1 -o "$work/out" "$work/in" >"$work/export.log" 2>&1; then
  fail "kadrex-export failed"; cat "$work/export.log"
fi
grep -q '^Written: 4, left out: 0, failed: 0\.$' "$work/export.log" || { fail "export summary"; cat "$work/export.log"; }
for c in "phone 64x40" "screen 48x32" "chat 30x40" "camera 50x20"; do
  read -r stem size <<<"$c"
  got=$(identify -format '%m %wx%h' "$work/out/$stem.jpg" 2>/dev/null || echo missing)
  [ "$got" = "JPEG $size" ] || fail "$stem.jpg: $got, not JPEG $size"
done

# The album: four thumbnails, the HEIC first by its date taken.
if ! HOME="$work/home" "$album_bin" -j 1 -o "$work/album" "$work/in" >"$work/album.log" 2>&1; then
  fail "kadrex-album failed"; cat "$work/album.log"
fi
for stem in phone screen chat camera; do
  identify "$work/album/img/$stem-t.jpg" >/dev/null 2>&1 || fail "no thumbnail of $stem"
done
first=$(grep -o '<li><a href="[^"]*"' "$work/album/index.html" | head -1)
[ "$first" = '<li><a href="phone.html"' ] || { fail "the HEIC is not first: $first"; cat "$work/album/index.html"; }
grep -q 'alt="phone.heic" loading="lazy"></a><span class="date">1-02-2005</span>' "$work/album/index.html" \
  || fail "the HEIC's date taken is not shown"

[ "$fails" -eq 0 ] || exit 1
echo "photo formats: exported, thumbnails made, the HEIC ordered by its date taken"
