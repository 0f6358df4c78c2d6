#!/usr/bin/env bash
# The README's screenshots of a web album: a small album made by build/kadrex-album from made-up
# pictures, photographed by headless chromium at a wide screen's width and at a phone's, and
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

# Eight pictures: sky, a hill and a sun of different colours; a few with captions and edits.
colours=(skyblue:forestgreen:gold lightsteelblue:olivedrab:orange paleturquoise:seagreen:khaki
         lightpink:darkolivegreen:white lavender:teal:coral lightcyan:darkgreen:yellow
         mistyrose:sienna:lightyellow powderblue:darkslategray:tomato)
for i in "${!colours[@]}"; do
  IFS=: read -r sky hill sun <<<"${colours[$i]}"
  size=1200x800
  ((i == 2)) && size=800x1000
  "$convert_bin" -size "$size" "gradient:$sky-white" -fill "$hill" -draw "ellipse 300,900 900,420 0,360" \
    -fill "$sun" -draw "circle $((200 + i * 100)),200 $((260 + i * 100)),200" -quality 90 "$work/pics/pic$i.jpg"
done
wrjpgcom -replace -comment "$(printf 'Gamma: 1.2\nThe hill at dawn\n')" "$work/pics/pic1.jpg" >"$work/x" && mv "$work/x" "$work/pics/pic1.jpg"
wrjpgcom -replace -comment "$(printf 'Crop: 800 600 200 100\nA closer look\n')" "$work/pics/pic4.jpg" >"$work/x" && mv "$work/x" "$work/pics/pic4.jpg"
for i in "${!colours[@]}"; do touch -d "2026-07-0$((i + 1)) 10:00" "$work/pics/pic$i.jpg"; done

cat >"$work/weblist.txt" <<'LIST'


include:
<HTML>
<HEAD><TITLE>Summer on the hill</TITLE></HEAD>

<BODY bgcolor=#f4f0e6>
<center><h1>Summer on the hill</h1>
<p>Eight mornings in July, one picture each.</p>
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
for i in "${!colours[@]}"; do echo "pic$i.jpg" >>"$work/weblist.txt"; done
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
