#!/usr/bin/env bash
# Remakes the bundled sample pictures with Debian's netpbm, libjpeg-turbo-progs and exiftool.
set -euo pipefail
cd "$(dirname "$0")"
ppmpat -gingham3 320 240 | cjpeg -quality 85 > garden.jpg
ppmpat -madras 240 320 | cjpeg -quality 85 > tower.jpg
ppmpat -tartan 300 200 | ppmtopgm | cjpeg -grayscale -quality 85 > street-grey.jpg
exiftool -q -overwrite_original -DateTimeOriginal="2011:07:09 14:05:33" garden.jpg
exiftool -q -overwrite_original -DateTimeOriginal="2012:03:01 09:30:00" tower.jpg
