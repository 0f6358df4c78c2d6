#!/usr/bin/env bash
# The screenshots of a web album: a small album made by build/kadrex-album from the sample
# photos, photographed by headless chromium at a wide screen's width and at a phone's, and
# written to docs/album-wide.png and docs/album-phone.png (reduced to stay small).
#
#   bash scripts/album-screenshots.sh        (after building; needs chromium, chromium-driver,
#                                             python3-selenium and ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
album_bin=$PWD/build/kadrex-album
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=$(command -v convert)
work=$(mktemp -d "${TMPDIR:-/tmp}/kadrex-album-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pics" docs

# The eight sample photos, in every format the album reads; two with a caption and an edit in
# their side files, and file dates a morning apart for the six without an EXIF date.
pics=(garden.jpg tower.jpg street-grey.jpg harbour.png meadow.jp2 shore-grey.pgm cottage.bmp lantern-8bit.bmp)
for i in "${!pics[@]}"; do
  cp samples/"${pics[$i]}" "$work/pics/"
  touch -d "2026-07-0$((i + 1)) 10:00" "$work/pics/${pics[$i]}"
done
printf 'Gamma: 1.2\nThe sun going down\n' >"$work/pics/harbour.txt"
printf 'Crop: 160 120 40 20\nA closer look\n' >"$work/pics/meadow.txt"

cat >"$work/weblist.txt" <<'LIST'


include:
<HTML>
<HEAD><TITLE>Eight photos</TITLE></HEAD>

<BODY bgcolor=#f4f0e6>
<center><h1>Eight photos</h1>
<p>The sample pictures, from Debian's lomiri-wallpapers-16.04.</p>
</center>
includeend:
columns: 4
table:
thumbheight: 150
thumbwidth: -1
home:
date: yes
time: no
whipped:  Made with kadrex-album
picsize: no
hi-res: no
medwidth:  800
medheight: 600
path: pics
LIST
for p in "${pics[@]}"; do echo "$p" >>"$work/weblist.txt"; done
"$album_bin" -o "$work/album" "$work/weblist.txt" >/dev/null

/usr/bin/python3 - "$work/album/index.html" "$work" <<'PY'
import sys
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

def shot(out, width, height, phone):
    o = Options()
    for a in ('--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--window-size=%d,%d' % (width, height)):
        o.add_argument(a)
    if phone:
        o.add_experimental_option('mobileEmulation', {'deviceMetrics': {'width': width, 'height': height, 'pixelRatio': 1}})
    o.binary_location = '/usr/bin/chromium'
    d = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)
    d.get('file://' + sys.argv[1])
    d.execute_script('document.querySelectorAll("img").forEach(i => i.loading = "eager")')
    d.implicitly_wait(2)
    d.save_screenshot(out)
    d.quit()

shot(sys.argv[2] + '/wide.png', 1280, 800, False)
shot(sys.argv[2] + '/phone.png', 390, 844, True)
PY
"$convert_bin" "$work/wide.png" -resize 800x -strip -colors 128 docs/album-wide.png
"$convert_bin" "$work/phone.png" -strip -colors 128 docs/album-phone.png
ls -l docs/album-wide.png docs/album-phone.png
