#!/bin/bash
# What kadrex-show draws over the picture fits the screen XL_SCREEN gives (landscape or
# portrait): a six-line caption is drawn whole, sized by the picture as shown, as kadrex-export
# draws it; the information line (i) stays clear of the date (d), with a name of 90 characters
# too, and tells the picture's last edit on a portrait screen as well.
source "$(dirname "$0")/xlib.sh"
xl_limit 150 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${EXPORT_BIN:?EXPORT_BIN must name kadrex-export}"
start_x "${1:-none}"
read -r SW SH <<<"$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')"
echo "# screen $SW x $SH"

# --- the caption: a 1600 x 1000 picture, shown full width, with six lines of capitals (each
# as wide as a portrait screen at a thirtieth of its height) ---
$CONVERT -size 1600x1000 xc:'#606060' -quality 95 "$P/c.tmp.jpg"
wrjpgcom -replace -comment $'Gamma: 1\nONE: THE FIRST OF SIX LONG LINES\nTWO: THE SECOND OF THE SIX LINES\nTHREE: THE THIRD OF THE SIX LINES\nFOUR: THE FOURTH OF THE SIX LINES\nFIVE: THE FIFTH OF THE SIX LINES\nSIX: THE LAST OF THE SIX LINES\n' \
  "$P/c.tmp.jpg" >"$P/caption.jpg"
rm "$P/c.tmp.jpg"
touch -d '2011-07-09 10:00' "$P/caption.jpg"
FW=$SW FH=$(( (1000 * SW + 800) / 1600 ))
FY=$(( (SH - FH) / 2 ))
"$EXPORT_BIN" --png --maxdim "$SW" -o "$T/exp" "$P/caption.jpg" >/dev/null || die "export failed"
start_show --interval 30 --fade 0 "$P/caption.jpg"
waitshown caption
import -window root "$T/caption.png"
# The picture's part of the screen, a pixel in from its edges
INNER=$((FW - 2))x$((FH - 2))+1+$((FY + 1))
check "caption at ${SW}x$SH: six lines of text drawn" 6 "$(text_rows caption "$INNER")"
check "caption at ${SW}x$SH: the export's six lines" 6 "$(cp "$T/exp/caption.png" "$T/exported.png"; text_rows exported "$((FW - 2))x$((FH - 2))+1+1")"
$CONVERT -size "${SW}x$SH" xc:black "$T/exp/caption.png" -geometry "+0+$FY" -composite "$T/ref.png"
# Compared a quarter the size: the glyphs' edges differ (the export draws before it scales),
# the lines' places and sizes do not
$CONVERT "$T/caption.png" -scale 25% "$T/caption4.png"
$CONVERT "$T/ref.png" -scale 25% "$T/ref4.png"
check "caption at ${SW}x$SH: as exported (rmse $(rmse "$T/caption4.png" "$T/ref4.png"))" 1 \
  "$(below "$(rmse "$T/caption4.png" "$T/ref4.png")" 0.025)"
focus; xdotool key q
wait_exit 0

# --- the information line beside the date ---
# Two pictures of one name in two folders, alike but for their last edit (a turn of a grey
# picture looks the same either way); the name is 90 characters long.
NAME=IMG_20110709_a-long-name-given-by-a-camera-app-that-tells-everything-it-knows-about-it_0042
for f in 90 270; do
  mkdir -p "$T/turn$f"
  $CONVERT -size 1600x1000 xc:'#606060' -quality 95 "$T/g.jpg"
  wrjpgcom -replace -comment $'Crop: 1500 900 50 40\nGamma: 1.3\nContrast: 1.2\nRotate: '$f$'\n' \
    "$T/g.jpg" >"$T/turn$f/$NAME.jpg"
  touch -d '2011-07-09 10:00' "$T/turn$f/$NAME.jpg"
done
toggle() { local n; n=$(grep -c "^$2\$" "$OUT"); xdotool key "$1"; poll 250 atleast $((n + 1)) "^$2\$" || die "no '$2'"; }
for f in 270 90; do
  : >"$OUT"
  start_show --interval 30 --fade 0 "$T/turn$f"
  waitout "^Showing 1 of 1"
  focus
  import -window root "$T/plain$f.png"
  toggle i 'Information on'; import -window root "$T/info$f.png"
  toggle d 'Date on'; import -window root "$T/both$f.png"
  toggle i 'Information off'; import -window root "$T/date$f.png"
  xdotool key q
  wait_exit 0
done
read -r dx0 dy0 dx1 dy1 <<<"$(diffbox plain90 date90)"
read -r ix0 iy0 ix1 iy1 <<<"$(diffbox date90 both90)"
read -r ax0 ay0 ax1 ay1 <<<"$(diffbox plain90 info90)"
echo "# turns differ at $(diffbox info90 info270)"
echo "# date $dx0,$dy0-$dx1,$dy1; information beside it $ix0,$iy0-$ix1,$iy1; alone $ax0,$ay0-$ax1,$ay1"
check "${SW}x$SH: the date drawn at the top right" 1 "$([ "$dx1" -ge $((SW * 3 / 4)) ] && [ "$dy0" -lt $((SH / 8)) ] && echo 1 || echo 0)"
check "${SW}x$SH: the information drawn at the top left" 1 "$([ "$ix0" -lt $((SW / 8)) ] && [ "$iy0" -lt $((SH / 8)) ] && echo 1 || echo 0)"
check "${SW}x$SH: the information clear of the date" 1 \
  "$([ "$ix1" -lt "$dx0" ] || [ "$iy0" -gt "$dy1" ] || [ "$iy1" -lt "$dy0" ] && echo 1 || echo 0)"
check "${SW}x$SH: the information within the screen" 1 "$([ "$ax1" -lt "$SW" ] && [ "$ax0" -ge 0 ] && echo 1 || echo 0)"
# The last edit (the turn) is told: the two pictures' information differs, inside its box
read -r tx0 ty0 tx1 ty1 <<<"$(diffbox info90 info270)"
check "${SW}x$SH: the last edit told (the information of turn 90 and 270 differs)" 1 "$([ -n "$ty1" ] && echo 1 || echo 0)"
check "${SW}x$SH: ... and only there" 1 \
  "$([ -n "$ty1" ] && [ "$tx0" -ge "$ax0" ] && [ "$tx1" -le "$ax1" ] && [ "$ty0" -ge "$ay0" ] && [ "$ty1" -le "$ay1" ] && echo 1 || echo 0)"
read -r tx0 ty0 tx1 ty1 <<<"$(diffbox both90 both270)"
check "${SW}x$SH: the last edit told with the date too" 1 "$([ -n "$ty1" ] && { [ "$tx1" -lt "$dx0" ] || [ "$ty0" -gt "$dy1" ]; } && echo 1 || echo 0)"
finish
