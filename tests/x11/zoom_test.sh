#!/bin/bash
# A zoom in the edit window on a real X11 window under a private Xvfb: a large photo decoded
# at the scale the whole view needs (as the editing run decodes it, through editinfo_driver),
# then a crop (x) deep enough that those pixels can't show it sharply. The window shows the
# coarse view at once (its _KADREX_VIEW property says "coarse") and takes keys while the
# finer decoding is held back by the test; let go, the sharp view replaces it ("sharp"),
# without a change of size, and is pixel for pixel the full decoding's rendering.
#   usage: zoom_test.sh                    (EDITINFO_DRIVER from ctest; XL_NO_SHM for XPutImage)
source "$(dirname "$0")/xlib.sh"
xl_limit 300 "$@"
DRIVER=${EDITINFO_DRIVER:?editinfo_driver not built}

# 2400 x 1800, shown at 400 x 300: decoded at 3/8 (900 x 675) for the whole view.
$CONVERT -seed 5 -size 600x450 plasma:fractal -resize '2400x1800!' -quality 92 "$T/pic.jpg" || die "no fixture"

start_x none
EDITINFO_REDUCED=1 EDITINFO_HOLD=$T/go start_prog "$DRIVER" "$T/pic.jpg" 400

TITLES='^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'
REFS=0
ref_written() { [ "$(grep -c '^ref: written' "$OUT")" -ge "$REFS" ]; }
# ref NAME / coarse NAME: the full decoding's rendering of the record as the last window left
# it, and the rendering from the smaller picture the window was given.
reference() {
  REFS=$((REFS + 1)); say "$1 $T/$2.ppm"
  poll 250 ref_written || die "no reference $2"
  $CONVERT "$T/$2.ppm" "$T/$2.png"
}
view() { xl_prop_text "$W" _KADREX_VIEW; }
view_is() { [ "$(view)" = "$1" ]; }
client_size() { local x y w h; read -r x y w h <<<"$(geom)"; echo "${w}x$h"; }
painted() { shot paint; [ "$(px paint 5,5)" != "0,0,0" ]; }
title_has() { [[ "$(wm_name)" == "$1"* ]]; }

say open
findwin "$TITLES"
park
poll 100 painted || die "the window never showed the picture"
shot whole
check "whole view: no finer decoding asked for" "" "$(view)"

# 100 x 75 window pixels: 600 x 450 of the photo at (240, 180), shown at 400 x 300 from 225 x 169
# pixels of the smaller picture: the zoom needs the full size.
epress 40 30; edrag 140 105; erelease
epark
focus || die "could not focus"
xdotool type x
poll 250 view_is coarse || die "no coarse view after x (view '$(view)')"
shot coarse
check "coarse view at once, while the finer decoding is held" coarse "$(view)"
check "coarse view fills the window" 400x300 "$(client_size)"
# The window goes on with keys meanwhile: a gamma step up and back down.
xdotool type j
poll 250 title_has "g=1.1," || die "j not taken while the decoding was held (title '$(wm_name)')"
xdotool type k
poll 250 title_has "g=1," || die "k not taken while the decoding was held (title '$(wm_name)')"
shot coarse2
check "still the coarse view" coarse "$(view)"

touch "$T/go"
poll 250 view_is sharp || die "the sharp view never arrived (view '$(view)')"
shot sharp
check "sharp view: the same size" 400x300 "$(client_size)"
check "the sharp view replaced the coarse one" 1 "$([ "$(diffpx coarse sharp)" != 0 ] && echo 1 || echo 0)"
check "the release was taken" 1 "$([ -e "$T/go" ] && echo 0 || echo 1)"
# While the window is open, its pixels go through shared memory where the server offers it.
check "MIT-SHM offered" "$([ -n "${XL_NO_SHM:-}" ] && echo no || echo yes)" "$(xl_shm_offered)"
check "pixels through shared memory" "$(xl_shm_offered)" "$(xl_shm_mapped "$PROG_PID")"

xdotool key n
poll 250 grep -q '^result:' "$OUT" || die "the window did not end"
check "n keeps the crop" "result: n crop: 600 450 240 180 cropped: 1 gamma: 1 contrast: 1 rotation: 0" \
  "$(grep '^result:' "$OUT" | sed 's/ pos:.*//')"
reference coarse coarse_ref
reference ref full_ref
check "coarse view: the smaller picture enlarged" 0 "$(diffpx coarse coarse_ref)"
check "coarse view after the keys" 0 "$(diffpx coarse2 coarse_ref)"
check "sharp view: the full decoding's pixels" 0 "$(diffpx sharp full_ref)"

say quit
waitout '^bye'
wait_exit 0
check "nothing on standard error" "" "$(cat "$ERR")"
finish
