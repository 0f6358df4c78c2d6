#!/bin/bash
# kadrex-show driven as a user would: keys and clicks move, pause, toggle and quit; a picture
# marked ignore is never shown (and is with --include-ignored); an unreadable picture is passed
# over with one line on standard error; --once ends with 0; a screenshot in the middle of a
# fade is a blend; SIGTERM ends it with 0 and nothing left on the display; no display gives 2,
# a display lost while it runs 1.
source "$(dirname "$0")/xlib.sh"
xl_limit 150 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x "${1:-none}"
MID=640,512

solid red '#ff0000' '2011-01-01 10:00' $'Gamma: 1\nA red square\n'
solid green '#00ff00' '2011-01-02 10:00'
solid yellow '#ffff00' '2011-01-03 10:00' $'Skip: yes\n'
solid blue '#0000ff' '2011-01-04 10:00'
printf 'not a picture at all' >"$P/bad.jpg"
touch -d '2011-01-05 10:00' "$P/bad.jpg"

start_show --interval 30 --fade 0 "$P"
waitshown red
import -window root "$T/first.png"
check "first in date order: red" red "$(hue first $MID)"
focus
key_to() { xdotool key "$1"; waitshown "$2"; import -window root "$T/k.png"; check "$1 shows $2" "$2" "$(hue k $MID)"; }
key_to Right green
key_to Right blue      # yellow is marked ignore
key_to Right red       # bad.jpg can't be read: passed over, and the show starts over
key_to Right green
key_to BackSpace red
key_to space green
key_to Next blue
key_to Prior green
key_to Left red
xdotool mousemove 1000 500 click 1; waitshown green
check "a click on the right half goes on" green "$(last_shown)"
xdotool mousemove 200 500 click 1; waitshown red
check "a click on the left half goes back" red "$(last_shown)"
check "the ignored picture was never shown" 0 "$(shown_count yellow)"
check "the unreadable picture: passed over with a line on standard error" 1 "$(grep -c 'cannot read .*bad.jpg' "$ERR" | awk '{print ($1 >= 1)}')"
check "standard error: only those lines" 0 "$(grep -vc 'bad.jpg' "$ERR")"

# The toggles change the screen; toggled twice it is as before. Each key's line comes once its
# screen is on the display (the show waits for the server after each frame).
import -window root "$T/before.png"
toggle_lines() { grep -Ec '^((Captions|Date|Information) (on|off)|Paused|Resumed)$' "$OUT"; }
toggled_more() { [ "$(toggle_lines)" -gt "$1" ]; }
toggle() { local n; n=$(toggle_lines); xdotool key "$1"; poll 250 toggled_more "$n" || die "no answer to key $1"; }
for k in c d i p; do
  toggle $k; import -window root "$T/on.png"
  toggle $k; import -window root "$T/off.png"
  check "key $k changes the screen" 1 "$([ "$(diffpx before on)" != 0 ] && echo 1 || echo 0)"
  check "key $k twice gives it back" 0 "$(diffpx before off)"
done
check "p pauses and resumes" 2 "$(grep -Ec '^(Paused|Resumed)$' "$OUT")"
# f: from full screen to a window (two thirds of the screen) and back
size_is() { [ "$(geom | cut -d' ' -f3-)" = "$1" ]; }
xdotool key f
poll 250 size_is "853 682" || die "f: no window ($(geom))"
check "f: a window" "853 682" "$(geom | cut -d' ' -f3-)"
waitshown red
focus; xdotool key f
poll 250 size_is "1280 1024" || die "f: not full screen again ($(geom))"
check "f again: full screen" "1280 1024" "$(geom | cut -d' ' -f3-)"
focus; xdotool key q
wait_exit 0

# --once: every picture that can be shown once, in date order, then status 0
start_show --once --interval 0.3 --fade 0 "$P"
wait_exit 0
check "--once: one line on standard error for the unreadable picture" "1 1" "$(wc -l <"$ERR") $(grep -c bad.jpg "$ERR")"
check "--once: the pictures shown" "red green blue" "$(grep -E '^Showing ' "$OUT" | sed -E 's/.*\/([^/ ]+)\.jpg.*/\1/' | xargs)"
start_show --once --include-ignored --interval 0.3 --fade 0 "$P"
wait_exit 0
check "--include-ignored shows the ignored picture" 1 "$(shown_count yellow)"

# Pause holds the picture; resuming goes on
start_show --interval 0.3 --fade 0 "$P"
waitshown green
focus; xdotool key p; waitout '^Paused$'
n=$(lines_now); sleep 1
check "paused: no change for a second" "$n" "$(lines_now)"
xdotool key p
poll 200 more_lines_than "$n" || die "no change after resuming"
check "resumed: the show goes on" 1 1
kill -TERM "$PROG_PID"
wait_exit 0
check "SIGTERM: the window is gone" 1 "$(nowin '^kadrex-show$' && echo 1 || echo 0)"

# A fade: a screenshot taken while it runs is a blend of red and blue
mkdir -p "$T/two"
mv "$P/red.jpg" "$P/blue.jpg" "$T/two/"
start_show --interval 1.5 --fade 1.2 --no-captions "$T/two"
waitshown blue
# Screenshots until one falls in a fade: the show goes round, so a fade comes every 1.5 s.
blend_seen() {
  import -window root "$T/fade.png"
  read -r r g b <<<"$(px fade $MID | tr , ' ')"
  [ "$r" -gt 40 ] && [ "$r" -lt 215 ] && [ "$b" -gt 40 ] && [ "$b" -lt 215 ] && [ "$g" -lt 40 ]
}
r=0 g=0 b=0 blend=0
poll 300 blend_seen && blend=1
check "mid-fade: a blend of red and blue ($r,$g,$b)" 1 "$blend"
focus; xdotool key q
wait_exit 0

# Nothing to show: the message in the middle
mkdir -p "$T/empty"
start_show --interval 0.3 "$T/empty"
waitout '^No pictures to show$'
import -window root "$T/empty.png"
check "nothing to show: text in the middle" 1 "$([ "$($CONVERT "$T/empty.png" -crop 600x100+340+462 -format '%[fx:maxima.r]' info:)" = 1 ] && echo 1 || echo 0)"
focus; xdotool key q
wait_exit 0

# No display
env -u DISPLAY "$SHOW_BIN" "$T/two" >"$T/nd.out" 2>"$T/nd.err"
check "no DISPLAY: status 2" 2 "$?"
check "no DISPLAY: the message" 1 "$(grep -c 'no display' "$T/nd.err")"
DISPLAY=:987 "$SHOW_BIN" "$T/two" >"$T/nd.out" 2>"$T/nd.err"
check "no server: status 2" 2 "$?"
"$SHOW_BIN" --interval=abc "$T/two" 2>"$T/bad.err"
check "a wrong value: status 2" 2 "$?"
check "a wrong value: one line" 1 "$(wc -l <"$T/bad.err")"

# The display goes away under the show: status 1 (the last check: the server is gone)
start_show --interval 30 "$T/two"
waitshown red
kill "${XL_PIDS[0]}"
wait_exit 1
check "lost display: the message" 1 "$(grep -c 'lost the connection to the X display' "$ERR")"
finish
