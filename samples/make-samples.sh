#!/usr/bin/env bash
# Remakes the bundled sample pictures from photographs of Debian's lomiri-wallpapers-16.04
# package (fetched with apt-get download, not installed; their authors and licences are in
# samples/README.md), cut to the sizes and kinds the tests and scripts know, with Debian's
# ImageMagick, netpbm, libjpeg-turbo-progs, exiftool and libopenjp2-tools.
#
#   bash samples/make-samples.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download lomiri-wallpapers-16.04 >/dev/null 2>&1) ||
  { echo "apt-get download lomiri-wallpapers-16.04 failed" >&2; exit 1; }
dpkg-deb -x "$work"/lomiri-wallpapers-16.04_*.deb "$work/pkg"
src=$work/pkg/usr/share/backgrounds

# cut PHOTO WxH: the middle of the photo in the proportions of WxH, scaled to WxH, as a PPM on
# standard output with nothing of the photo's metadata.
cut() { convert "$src/$1" -auto-orient -resize "$2^" -gravity center -extent "$2" -strip ppm:-; }

cut seeding_by_Clements_Engelhardt.jpg 320x240 | cjpeg -quality 85 >garden.jpg
cut friends_by_Aitzol_Berasategi.jpg 240x320 | cjpeg -quality 85 >tower.jpg
cut picosdeeuropa_by_Aitzol_Berasategi.jpg 300x200 | ppmtopgm | cjpeg -grayscale -quality 85 >street-grey.jpg
# The photos' own dates of the two colour pictures; the grey one has none (its file date counts).
exiftool -q -overwrite_original -DateTimeOriginal="2011:07:09 14:05:33" garden.jpg
exiftool -q -overwrite_original -DateTimeOriginal="2012:03:01 09:30:00" tower.jpg

# Pictures of the other formats the reader knows: PNG, JPEG 2000, PNM and BMP (24-bit and 8-bit).
cut sunset_by_Aitzol_Berasategi.jpg 240x160 | pnmtopng -force >harbour.png
cut aitzgorri_by_Aitzol_Berasategi.jpg 240x160 >"$work/meadow.ppm"
opj_compress -i "$work/meadow.ppm" -o meadow.jp2 -r 8 >/dev/null
cut life_by_Aitzol_Berasategi.jpg 160x120 | ppmtopgm >shore-grey.pgm
cut Picture_1A_by_freespace.jpg 200x150 | ppmtobmp -bpp 24 >cottage.bmp 2>/dev/null
cut free_by_Peter_Nerlich.jpg 120x90 | pnmquant 256 2>/dev/null | ppmtobmp -bpp 8 >lantern-8bit.bmp 2>/dev/null
