#!/usr/bin/env bash
# Remakes the bundled sample pictures with Debian's netpbm, libjpeg-turbo-progs, exiftool and
# libopenjp2-tools.
set -euo pipefail
cd "$(dirname "$0")"
ppmpat -gingham3 320 240 | cjpeg -quality 85 > garden.jpg
ppmpat -madras 240 320 | cjpeg -quality 85 > tower.jpg
ppmpat -tartan 300 200 | ppmtopgm | cjpeg -grayscale -quality 85 > street-grey.jpg
exiftool -q -overwrite_original -DateTimeOriginal="2011:07:09 14:05:33" garden.jpg
exiftool -q -overwrite_original -DateTimeOriginal="2012:03:01 09:30:00" tower.jpg

# Pictures of the other formats the reader knows: PNG, JPEG 2000 and PNM.
ppmpat -randomseed=11 -poles 240 160 | pnmtopng -force > harbour.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ppmpat -randomseed=12 -squig 240 160 > "$work/meadow.ppm"
opj_compress -i "$work/meadow.ppm" -o meadow.jp2 -r 8 > /dev/null
ppmpat -randomseed=13 -camo 160 120 | ppmtopgm > shore-grey.pgm
