#!/bin/bash
# kadrex-show over time: --watch follows its folder (a picture copied in is shown, one saved
# again with a new crop shows the crop, a deleted one is passed over); --shuffle shows every
# picture once a round; --pair puts two portraits side by side; phone photos with an EXIF
# orientation and no stored turn show upright (in the edit window too), a stored "Rotate: 0"
# stays as stored; a window that is resized refits its picture.
source "$(dirname "$0")/xlib.sh"
xl_limit 200 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x "${1:-none}"
MID=640,512

# ---- --watch ----
solid green '#00ff00' '2011-01-02 10:00'
$CONVERT -size 640x480 xc:'#0000ff' -fill '#ff0000' -draw 'rectangle 0,0 319,479' -quality 95 "$P/split.jpg"
touch -d '2011-01-01 10:00' "$P/split.jpg"
mkdir -p "$T/spare"
$CONVERT -size 640x480 xc:'#ffff00' -quality 95 "$T/spare/yellow.jpg"
touch -d '2011-01-03 10:00' "$T/spare/yellow.jpg"

start_show --watch --interval 0.5 --fade 0 "$P"
waitshown green
focus
cp -p "$T/spare/yellow.jpg" "$P/"
poll 400 shows yellow || die "the copied picture was not shown"
check "--watch: a picture copied into the folder is shown" yellow "$(last_shown)"
check "--watch: in its place by date (after green)" "green yellow" \
  "$(grep -E '^Showing ' "$OUT" | grep -B1 yellow | head -2 | sed -E 's/.*\/([^/ ]+)\.jpg.*/\1/' | xargs)"
# split.jpg saved again as kadrex saves (a new file renamed over it) with the right half cropped
shot_of split split_before
check "split before the crop: red on the left" red "$(hue split_before 330,512)"
wrjpgcom -replace -comment $'Crop: 320 480 320 0\n' "$P/split.jpg" >"$T/split.new"
touch -d '2011-01-01 10:00' "$T/split.new"
mv "$T/split.new" "$P/split.jpg"
waitshown green
shot_of split split_after
check "--watch: the picture saved again shows its new crop" blue "$(hue split_after 330,512)"
total=$(grep -E '^Showing ' "$OUT" | tail -1 | sed -E 's/^Showing [0-9]+ of ([0-9]+):.*/\1/')
rm "$P/green.jpg"
# The deletion is taken in once a picture is shown as one of one fewer.
one_fewer() { grep -Eq "^Showing [0-9]+ of $((total - 1)):" "$OUT"; }
poll 400 one_fewer || die "the deletion was not taken in (pictures before it: $total)"
n=$(lines_now)
poll 400 more_lines_than $((n + 4)) || die "the show stopped after a picture was deleted"
check "--watch: a deleted picture is passed over" 0 "$(grep -E '^Showing ' "$OUT" | tail -n +$((n + 1)) | grep -c green)"
check "--watch: no complaint about it" 0 "$(grep -c green "$ERR")"
focus; xdotool key q
wait_exit 0

# ---- --shuffle: every picture once a round, a new order each round ----
mkdir -p "$T/four"
for c in red:'#ff0000' green:'#00ff00' blue:'#0000ff' yellow:'#ffff00'; do
  $CONVERT -size 64x48 "xc:${c#*:}" "$T/four/${c%%:*}.jpg"
done
start_show --shuffle --interval 0.15 --fade 0 "$T/four"
poll 600 more_lines_than 11 || die "the shuffled show stalled"
kill -TERM "$PROG_PID"; wait_exit 0
names=$(grep -E '^Showing ' "$OUT" | head -12 | sed -E 's/.*\/([^/ ]+)\.jpg.*/\1/')
for r in 0 1 2; do
  check "--shuffle: round $((r + 1)) holds every picture once" "blue green red yellow" \
    "$(echo "$names" | tail -n +$((r * 4 + 1)) | head -4 | sort | xargs)"
done
check "--shuffle: never the same picture twice in a row" 0 "$(echo "$names" | uniq -d | wc -l)"

# ---- --pair ----
mkdir -p "$T/pair"
$CONVERT -size 480x640 xc:'#ff0000' "$T/pair/a.jpg"; touch -d '2011-01-01' "$T/pair/a.jpg"
$CONVERT -size 480x640 xc:'#0000ff' "$T/pair/b.jpg"; touch -d '2011-01-02' "$T/pair/b.jpg"
$CONVERT -size 640x480 xc:'#00ff00' "$T/pair/c.jpg"; touch -d '2011-01-03' "$T/pair/c.jpg"
start_show --pair --interval 30 --fade 0 "$T/pair"
waitout '^Showing 1 of 3: .*a.jpg \+ .*b.jpg'
import -window root "$T/pair.png"
check "--pair: two portraits side by side" "red blue" "$(hue pair 320,512) $(hue pair 960,512)"
focus; xdotool key Right
waitout '^Showing 3 of 3: .*c.jpg'
import -window root "$T/pair2.png"
check "--pair: a landscape alone" "green green" "$(hue pair2 100,512) $(hue pair2 1180,512)"
xdotool key q
wait_exit 0

# ---- EXIF orientation: phone photos stored sideways ----
mkdir -p "$T/phone"
phone() {
  $CONVERT -size 640x480 xc:'#0000ff' -fill '#ff0000' -draw 'rectangle 0,0 319,239' -quality 95 "$T/phone/$1.jpg"
  exiftool -q -overwrite_original "-Orientation#=$2" "$T/phone/$1.jpg"
  [ -n "${3:-}" ] && { wrjpgcom -replace -comment "$3" "$T/phone/$1.jpg" >"$T/c.jpg" && mv "$T/c.jpg" "$T/phone/$1.jpg"; }
  touch -d "2011-01-0$4 10:00" "$T/phone/$1.jpg"
}
phone o3 3 '' 1
phone o6 6 '' 2
phone o8 8 '' 3
phone kept 6 $'Rotate: 0\n' 4
# where the red quarter is: landscape pictures fill 1280 x 960, portraits 768 x 1024
corner_l() { echo "$(hue "$1" 320,272) $(hue "$1" 960,272) $(hue "$1" 320,752) $(hue "$1" 960,752)"; }
corner_p() { echo "$(hue "$1" 448,256) $(hue "$1" 832,256) $(hue "$1" 448,768) $(hue "$1" 832,768)"; }
start_show --interval 30 --fade 0 --no-captions "$T/phone"
focus
waitshown o3; import -window root "$T/o3.png"
check "orientation 3: turned half round" "blue blue blue red" "$(corner_l o3)"
xdotool key Right; waitshown o6; import -window root "$T/o6.png"
check "orientation 6: turned a quarter right" "blue red blue blue" "$(corner_p o6)"
xdotool key Right; waitshown o8; import -window root "$T/o8.png"
check "orientation 8: turned a quarter left" "blue blue red blue" "$(corner_p o8)"
xdotool key Right; waitshown kept; import -window root "$T/kept.png"
check "a stored Rotate: 0 stays as stored" "red blue blue blue" "$(corner_l kept)"
xdotool key q
wait_exit 0
if [ -n "${EDITINFO_DRIVER:-}" ]; then
  # The edit window opens it upright too (its larger side 800: 600 x 800)
  exec 4>&-; rm -f "$T/in"; : >"$OUT"
  start_prog "$EDITINFO_DRIVER" "$T/phone/o6.jpg" 800
  say open
  findwin '^(Kadrex|g=)'
  park
  painted() { shot edit "$W"; [ "$(px edit 5,5)" != "0,0,0" ]; }
  poll 100 painted || die "the edit window never showed the picture"
  check "the edit window: orientation 6 upright" "blue red blue blue" \
    "$(hue edit 150,200) $(hue edit 450,200) $(hue edit 150,600) $(hue edit 450,600)"
  focus; xdotool key s
  waitout '^result: s .*rotation: 270'
  check "the edit window's record: turn 270" 1 1
  say quit; waitout bye; wait_exit 0
fi

# ---- a window resized refits the picture ----
start_show --window 640x480 --interval 30 --fade 0 "$T/pair"
waitout '^Showing 1 of 3'
xdotool windowsize "$W" 800 600
waitout '^Resized$'
poll 300 more_lines_than 1 || die "not shown again after the resize"
size_is() { read -r _ _ w h <<<"$(geom)"; [ "$w $h" = "$1" ]; }
poll 300 size_is "800 600"
read -r _ _ w h <<<"$(geom)"
check "resized window: its size" "800 600" "$w $h"
shot resized
check "resized window: the picture refits (red reaches x 610)" red "$(hue resized 610,300)"
focus; xdotool key q
wait_exit 0
finish
