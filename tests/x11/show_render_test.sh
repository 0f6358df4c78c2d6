#!/bin/bash
# kadrex-show's first screenful equals the picture as kadrex-export renders it with its stored
# edits (crop, gamma, contrast, turn, caption), fitted to the screen: full screen and in a
# window, and a picture without edits. The JPEG is far larger than the screen, so the show
# decodes it DCT-scaled: a small difference is allowed, a missing edit is not.
source "$(dirname "$0")/xlib.sh"
xl_limit 120 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${EXPORT_BIN:?EXPORT_BIN must name kadrex-export}"
start_x "${1:-none}"
LIMIT=0.03

# 2400 x 1800 with shapes; the edits crop, tone and turn it to 1500 x 2000
$CONVERT -size 2400x1800 gradient:'#204080-#e0c060' -fill '#c03020' -draw 'rectangle 300,200 900,700' \
  -fill '#30a050' -draw 'circle 1800,1200 1800,1500' -fill white -draw 'rectangle 1200,300 1260,1500' \
  -quality 92 "$P/e.tmp.jpg"
wrjpgcom -replace -comment $'Crop: 2000 1500 200 150\nGamma: 1.3\nContrast: 1.2\nRotate: 90\nA garden in July\n' \
  "$P/e.tmp.jpg" >"$P/edited.jpg"
rm "$P/e.tmp.jpg"
touch -d '2011-07-09 10:00' "$P/edited.jpg"
$CONVERT -size 1280x800 gradient:'#102030-#f0f0ff' -fill '#ff8000' -draw 'rectangle 100,100 400,300' \
  -quality 95 "$P/plain.jpg"
touch -d '2011-07-10 10:00' "$P/plain.jpg"

# The references: the export at the fitted size, centred on a black screen
"$EXPORT_BIN" --png --maxdim 1024 --caption-size 34.1333 -o "$T/full" "$P/edited.jpg" >/dev/null || die "export failed"
"$EXPORT_BIN" --png -o "$T/full" "$P/plain.jpg" >/dev/null || die "export failed"
"$EXPORT_BIN" --png --maxdim 600 --caption-size 20 -o "$T/win" "$P/edited.jpg" >/dev/null || die "export failed"
ref_screen "$T/full/edited.png" 1280 1024 ref_edited
ref_screen "$T/full/plain.png" 1280 1024 ref_plain
ref_screen "$T/win/edited.png" 800 600 ref_win

start_show --interval 30 --fade 0 "$P"
waitout '^Showing 1 of 2: .*edited.jpg'
import -window root "$T/shot_edited.png"
check "full screen: the edited picture as exported (rmse $(rmse "$T/shot_edited.png" "$T/ref_edited.png"))" 1 \
  "$(below "$(rmse "$T/shot_edited.png" "$T/ref_edited.png")" $LIMIT)"
check "full screen: not the picture without its edits" 0 \
  "$(below "$(rmse "$T/shot_edited.png" "$T/ref_plain.png")" $LIMIT)"
focus
xdotool key Right
waitout '^Showing 2 of 2: .*plain.jpg'
import -window root "$T/shot_plain.png"
check "full screen: the plain picture (rmse $(rmse "$T/shot_plain.png" "$T/ref_plain.png"))" 1 \
  "$(below "$(rmse "$T/shot_plain.png" "$T/ref_plain.png")" $LIMIT)"
read -r _ _ w h <<<"$(geom)"
check "full screen: the window covers the screen" "1280 1024" "$w $h"
xdotool key q
wait_exit 0

: >"$OUT"
start_show --interval 30 --fade 0 --window 800x600 "$P"
waitout '^Showing 1 of 2: .*edited.jpg'
read -r _ _ w h <<<"$(geom)"
check "window: its size" "800 600" "$w $h"
shot shot_win
check "window: the edited picture as exported (rmse $(rmse "$T/shot_win.png" "$T/ref_win.png"))" 1 \
  "$(below "$(rmse "$T/shot_win.png" "$T/ref_win.png")" $LIMIT)"
focus
xdotool key Escape
wait_exit 0
finish
