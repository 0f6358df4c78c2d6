#!/bin/bash
# kadrex-show's --fill: the space a picture leaves is black (the default), a colour, or (blur) a
# blurred copy of the same picture darkened to half, with the picture itself unchanged on top.
# The picture is red above and blue below, 640 x 480 on a 1280 x 1024 screen: shown 1280 x 960,
# it leaves a band of 32 rows above and below.
source "$(dirname "$0")/xlib.sh"
xl_limit 120 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x "${1:-none}"

$CONVERT -size 640x240 xc:'#ff0000' -size 640x240 xc:'#0000ff' -append -quality 95 "$P/rb.jpg"

# FILL-OPTIONS, the band's colour above, below (R,G,B, or "dark red" / "dark blue": the channel
# of the picture's colour there at about half, the others near nothing)
shade() {
  px "$1" "$2" | awk -F, '{ r = $1; g = $2; b = $3
    n = "other"
    if (r >= 100 && r <= 150 && g < 25 && b < 25) n = "dark red"
    if (b >= 100 && b <= 150 && g < 25 && r < 25) n = "dark blue"
    if (r == 0 && g == 0 && b == 0) n = "black"
    print n " (" $0 ")" }' | sed 's/ (.*//'
}
cases=(
  "|0,0,0|0,0,0"
  "--fill black --background white|0,0,0|0,0,0"
  "--fill colour:#204060|32,64,96|32,64,96"
  "--background #204060 --fill colour|32,64,96|32,64,96"
  "--fill blur|dark red|dark blue"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r opts above below <<<"$c"
  # shellcheck disable=SC2086
  start_show --interval 3600 --fade 0 --no-captions $opts "$P"
  waitshown rb
  name=fill$((++n))
  import -window root "$T/$name.png"
  for where in above below; do
    point=640,10; [ $where = below ] && point=640,1013
    want=${!where}
    if [[ $want == dark* ]]; then got=$(shade "$name" $point); else got=$(px "$name" $point); fi
    check "${opts:-default}: the band $where" "$want" "$got"
  done
  # the picture's area, for comparing with the default's
  $CONVERT "$T/$name.png" -crop 1280x960+0+32 +repage "$T/$name-pic.png"
  focus; xdotool key q
  wait_exit 0
done
check "blur: the picture itself as with black (RMSE below 0.005)" 1 "$(below "$(rmse "$T/fill1-pic.png" "$T/fill5-pic.png")" 0.005)"
check "blur: the bands are not black" 0 "$(diffpx fill1 fill5 | awk '{ print ($1 > 2 * 1280 * 30) ? 0 : 1 }')"

"$SHOW_BIN" --fill grey "$P" >"$T/o" 2>"$T/e"
check "--fill grey: status 2" 2 "$?"
check "--fill grey: one line" 1 "$(wc -l <"$T/e")"
finish
