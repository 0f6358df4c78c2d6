#!/bin/bash
# kadrex-show --watch while files arrive, are written slowly and folders go away:
#   - files copied in at a steady rate: the rescans are gathered (far fewer than the files),
#     none of them throws away the picture prepared next, and the show goes on changing;
#   - a photo written in pieces by a writer that keeps it open, and one closed half written
#     and completed later: neither is named (shown, or reported unreadable) before it is whole,
#     and each is shown, whole, once it is;
#   - the watched folder removed: "No pictures to show"; made again with a picture: shown,
#     and the folder followed again (a picture copied in later shows, a second removal is seen);
#     a folder not there yet at the start is followed once it is made.
source "$(dirname "$0")/xlib.sh"
xl_limit 240 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x none

count() { grep -Ec -- "$1" "$OUT"; }
count_above() { [ "$(count "$1")" -gt "$2" ]; }
# Waits until REGEX has matched N more lines than it had when COUNT was taken
wait_more() { poll "${4:-500}" count_above "$1" $(($2 + $3 - 1)) || die "no $3 more lines matching '$1'"; }
never_named() { check "$1" 0 "$(grep -c -- "$2" "$OUT" "$ERR" | awk -F: '{ s += $NF } END { print s }')"; }

# ---- files arriving at a steady rate ----
D=$T/arrive
mkdir -p "$D" "$T/small"
for i in 1 2 3; do
  $CONVERT -size 800x600 plasma:fractal -resize 3000x2000! -quality 90 "$D/big$i.jpg"
  touch -d "2011-01-0$i 10:00" "$D/big$i.jpg"
done
for i in $(seq -w 1 40); do $CONVERT -size 320x240 "xc:#$((10#$i % 10))0$((10#$i % 10))0ff" "$T/small/s$i.jpg"; done
start_show --watch --interval 0.5 --fade 0 "$D"
waitout '^Showing 1 of 3: '
shown_before=$(count '^Showing ')
# ten files a second, as a copy over the network brings them
for f in "$T"/small/*.jpg; do cp "$f" "$D/"; sleep 0.1; done
shown_during=$(( $(count '^Showing ') - shown_before ))
poll 500 grep -Eq '^Showing [0-9]+ of 43: ' "$OUT" || die "the show never held all 43 pictures"
rescans=$(count '^Pictures changed$')
check "arriving files: every one joins the show" 1 "$(grep -Ec '^Showing [0-9]+ of 43: ' "$OUT" | awk '{ print ($1 > 0) }')"
check "arriving files: the changes are gathered (at most one rescan for 4 files; $rescans for 40)" 1 \
  "$(awk -v r="$rescans" 'BEGIN { print (r >= 1 && r <= 10) ? 1 : 0 }')"
check "arriving files: no prepared picture thrown away by a rescan" 0 "$(count '^Prepared picture dropped$')"
check "arriving files: the show went on changing while they came ($shown_during changes)" 1 \
  "$(awk -v n="$shown_during" 'BEGIN { print (n >= 3) ? 1 : 0 }')"
kill -TERM "$PROG_PID"; wait_exit 0

# ---- files written slowly ----
D=$T/slow
mkdir -p "$D"
solid_in() { $CONVERT -size 640x480 "xc:$2" -quality 95 "$D/$1.jpg"; touch -d "$3" "$D/$1.jpg"; }
solid_in a '#ff0000' '2011-01-01 10:00'
solid_in b '#00ff00' '2011-01-02 10:00'
# a photo of some size: detail above, a blue band at the bottom (grey when cut short)
$CONVERT -size 400x300 plasma:fractal -resize 1600x1200! -fill '#0000ff' -draw 'rectangle 0,900 1599,1199' \
  -quality 92 "$T/whole.jpg"
size=$(stat -c %s "$T/whole.jpg")
piece=$(( size / 6 + 1 ))
start_show --watch --interval 0.3 --fade 0 "$D"
waitout '^Showing 1 of 2: '

# 1: written in six pieces by a writer that keeps the file open between them
n=$(count '^Pictures changed$')
exec 5>"$D/slowly.jpg"
for i in 0 1 2 3 4; do
  dd if="$T/whole.jpg" bs="$piece" skip="$i" count=1 status=none >&5
  # the show has listed the folder since it was made, and shown two more pictures since the piece
  [ "$i" = 0 ] && wait_more '^Pictures changed$' "$n" 1
  m=$(count '^Showing '); wait_more '^Showing ' "$m" 2
done
never_named "a photo still being written (5 of 6 pieces) is never named" slowly
dd if="$T/whole.jpg" bs="$piece" skip=5 status=none >&5
exec 5>&-
cmp -s "$T/whole.jpg" "$D/slowly.jpg" || die "the pieces do not make the photo"
poll 500 shows slowly || die "the photo written in pieces was not shown once closed"
check "the photo written in pieces: shown once it is closed" slowly "$(last_shown)"
focus
shot_of slowly slowly
check "the photo written in pieces: shown whole (its bottom band blue)" blue "$(hue slowly 640,950)"

# 2: closed half written, completed later
head -c $((size / 2)) "$T/whole.jpg" >"$D/half.jpg"
touch -d '2011-01-03 10:00' "$D/half.jpg"
n=$(count '^Pictures changed$'); wait_more '^Pictures changed$' "$n" 1
# two rounds past its place (four pictures a round with it)
n=$(count '^Showing '); wait_more '^Showing ' "$n" 8
never_named "a photo closed half written is passed over quietly" half
tail -c +$((size / 2 + 1)) "$T/whole.jpg" >>"$D/half.jpg"
poll 500 shows half || die "the completed photo was not shown"
check "the photo completed later: shown once whole" half "$(last_shown)"
shot_of half half
check "the photo completed later: shown whole (its bottom band blue)" blue "$(hue half 640,950)"
check "nothing damaged reported" 0 "$(grep -Eic 'premature|corrupt|cannot read' "$ERR")"
focus; xdotool key q
wait_exit 0

# ---- the watched folder removed and made again ----
D=$T/frame/pics
mkdir -p "$D"
solid_in green '#00ff00' '2011-01-01 10:00'
$CONVERT -size 640x480 'xc:#ffff00' -quality 95 "$T/yellow.jpg"
$CONVERT -size 640x480 'xc:#0000ff' -quality 95 "$T/blue.jpg"
touch -d '2011-01-02 10:00' "$T/yellow.jpg"
touch -d '2011-01-03 10:00' "$T/blue.jpg"
start_show --watch --interval 0.3 --fade 0 "$D"
waitshown green
rm -r "$D"
waitout '^No pictures to show$'
import -window root "$T/gone.png"
check "folder removed: the deleted picture leaves the screen" black "$(hue gone 100,100)"
check "folder removed: no complaint" 0 "$(grep -c . "$ERR")"
mkdir "$D"
cp -p "$T/yellow.jpg" "$D/"
poll 500 shows yellow || die "the picture of the folder made again was not shown"
check "folder made again: its picture is shown" yellow "$(last_shown)"
cp -p "$T/blue.jpg" "$D/"
poll 500 shows blue || die "a picture copied into the folder made again was not shown"
check "folder made again: followed again (a picture copied in later shows)" blue "$(last_shown)"
rm -r "$D"
poll 500 count_above '^No pictures to show$' 1 || die "the second removal was not seen"
check "folder made again: its second removal is seen" 2 "$(count '^No pictures to show$')"
kill -TERM "$PROG_PID"; wait_exit 0

# a folder not there yet when the show starts (a share mounted later), two levels down
D=$T/later/photos
start_show --watch --interval 0.3 --fade 0 "$D"
waitout '^No pictures to show$'
mkdir -p "$D"
cp -p "$T/yellow.jpg" "$D/"
poll 500 shows yellow || die "the picture of the folder made after the start was not shown"
check "a folder made after the start: followed once it is there" yellow "$(last_shown)"
kill -TERM "$PROG_PID"; wait_exit 0
finish
