#!/bin/bash
# Any TrueColor display: on the display XL_SCREEN gives (16 or 30 bits), kadrex-show shows
# the picture as kadrex-export renders it, each colour patch within the display's steps, and
# a fade is a blend of the two pictures (channel by channel, not byte by byte); the edit
# window (editinfo_driver) shows its preview with the same colours.
source "$(dirname "$0")/xlib.sh"
xl_limit 150 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${EXPORT_BIN:?EXPORT_BIN must name kadrex-export}"
DRIVER=${EDITINFO_DRIVER:?editinfo_driver not built}
start_x "${1:-none}"
DEPTH=$(xdpyinfo | sed -n 's/^ *depth of root window: *\([0-9]*\) planes.*/\1/p')
echo "# root window depth $DEPTH"
check "the display has the depth asked for" "${XL_SCREEN##*x}" "$DEPTH"
# A colour on a display of 5 or 6 bits a channel is within 4 steps of 255 of the colour asked.
TOL=12
near() { # near "R,G,B" "R,G,B": 1 when every channel is within TOL
  awk -v a="$1" -v b="$2" -v t=$TOL 'BEGIN { split(a, x, ","); split(b, y, ",")
    ok = 1; for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < -t || d > t) ok = 0 }; print ok }'
}

# 1280 x 960 (shown at its size, between two bands): four patches of known colours on grey
$CONVERT -size 1280x960 xc:'#808080' -fill '#ff0000' -draw 'rectangle 80,80 600,440' \
  -fill '#00ff00' -draw 'rectangle 680,80 1200,440' -fill '#0000ff' -draw 'rectangle 80,520 600,880' \
  -fill '#c03060' -draw 'rectangle 680,520 1200,880' -quality 98 "$P/patches.jpg"
touch -d '2011-01-01 10:00' "$P/patches.jpg"
"$EXPORT_BIN" --png -o "$T/exp" "$P/patches.jpg" >/dev/null || die "export failed"
ref_screen "$T/exp/patches.png" 1280 1024 ref
# The patches' centres on the screen
PATCHES="340,292:255,0,0 940,292:0,255,0 340,732:0,0,255 940,732:192,48,96 640,512:128,128,128"

start_show --interval 30 --fade 0 --no-captions "$P/patches.jpg"
waitshown patches
import -window root "$T/show.png"
for p in $PATCHES; do
  got=$(px show "${p%%:*}")
  check "show, depth $DEPTH: the colour at ${p%%:*} near ${p#*:} ($got)" 1 "$(near "$got" "${p#*:}")"
done
check "show, depth $DEPTH: the picture as exported (rmse $(rmse "$T/show.png" "$T/ref.png"))" 1 \
  "$(below "$(rmse "$T/show.png" "$T/ref.png")" 0.03)"
focus; xdotool key q
wait_exit 0

# A fade from red to blue: every screenshot is red, blue or a blend of the two, and one of them
# is a blend (bytes blended alone would bring green in).
solid red '#ff0000' '2011-01-01 10:00'
solid blue '#0000ff' '2011-01-02 10:00'
rm "$P/patches.jpg"
start_show --interval 4 --fade 3 --no-captions "$P"
waitshown red
waitshown blue
blend=0 wrong=
fade_seen() {
  import -window root "$T/fade.png"
  read -r r g b <<<"$(px fade 640,512 | tr , ' ')"
  if [ "$g" -gt 30 ]; then wrong="$wrong $r,$g,$b"; fi
  if [ "$r" -gt 40 ] && [ "$r" -lt 215 ] && [ "$b" -gt 40 ] && [ "$b" -lt 215 ]; then blend=1; fi
  [ $blend = 1 ] || [ "$r" -lt 10 ] # a blend, or the fade is over
}
poll 250 fade_seen || die "the fade never ended"
check "fade, depth $DEPTH: a blend of red and blue seen ($r,$g,$b)" 1 "$blend"
check "fade, depth $DEPTH: no other colour on the way" "" "$wrong"
focus; xdotool key q
wait_exit 0

# The edit window on the same patches, against its preview rendered by our bitmap code
$CONVERT -size 400x300 xc:'#808080' -fill '#ff0000' -draw 'rectangle 20,20 190,140' \
  -fill '#00ff00' -draw 'rectangle 210,20 380,140' -fill '#0000ff' -draw 'rectangle 20,160 190,280' \
  -fill '#c03060' -draw 'rectangle 210,160 380,280' -quality 98 "$T/edit.jpg"
exec 4>&-
rm -f "$T/in"
: >"$OUT"
start_prog "$DRIVER" "$T/edit.jpg" 400
say "ref $T/ref_edit.ppm"
waitout '^ref: written'
$CONVERT "$T/ref_edit.ppm" "$T/ref_edit.png"
say open
findwin '^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'
park
painted() { shot edit; [ "$(px edit 5,5)" != "0,0,0" ]; }
poll 100 painted || die "the edit window never showed the picture"
for p in 105,80:255,0,0 295,80:0,255,0 105,220:0,0,255 295,220:192,48,96; do
  got=$(px edit "${p%%:*}")
  check "edit window, depth $DEPTH: the colour at ${p%%:*} near ${p#*:} ($got)" 1 "$(near "$got" "${p#*:}")"
done
check "edit window, depth $DEPTH: the preview (rmse $(rmse "$T/edit.png" "$T/ref_edit.png"))" 1 \
  "$(below "$(rmse "$T/edit.png" "$T/ref_edit.png")" 0.02)"
focus; xdotool key Return
waitout '^result: '
say quit
waitout '^bye'
wait_exit 0
finish
