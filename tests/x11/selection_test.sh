#!/bin/bash
# The edit window's selection on a real X11 window under a private Xvfb, dragged like a user
# would: from the window's corner, from inside to beyond its left and top edges, with the
# button held across "n" into the next window, with a forced aspect ratio near the bottom
# edge, and over a picture whose side file stores the turn as -90.
#   usage: selection_test.sh none|openbox        (EDITINFO_DRIVER from ctest)
# Each case runs editinfo_driver on a fresh copy of a sample photo of 320 x 240, shown at
# 400 x 300 (0.8 picture pixels to a window pixel), and checks the crop the window stores.
source "$(dirname "$0")/xlib.sh"
xl_limit 300 "$@"
WM=${1:-none}
DRIVER=${EDITINFO_DRIVER:?editinfo_driver not built}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
TITLES='^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'

start_x "$WM"

# begin NAME [SIDE-FILE-TEXT [AR]]: a driver of its own on a fresh copy of the photo.
begin() {
  cp "$SRC/samples/garden.jpg" "$T/$1.jpg"
  [ -n "${2:-}" ] && printf '%s\n' "$2" >"$T/$1.txt"
  : >"$OUT"
  PREV=none
  start_prog "$DRIVER" "$T/$1.jpg" 400 ${3:+"$3"}
}
end() { say quit; waitout '^bye'; exec 4>&-; wait_exit 0; rm -f "$T/in"; }

painted() { shot paint; [ "$(px paint 5,5)" != "0,0,0" ]; }
# Opens the driver's next window (one other than the last) and waits until it shows the picture.
open_window() {
  say open
  poll 250 xl_findwin_once "$TITLES" "$PREV" || die "no window"
  PREV=$W
  poll 100 painted || die "the window never showed the picture"
}
n_results() { [ "$(grep -c '^result:' "$OUT")" -ge "$1" ]; }
wait_result() { poll 250 n_results "$1" || die "window $1 did not end"; }
result_n() { grep '^result:' "$OUT" | sed -n "${1}p" | sed 's/ gamma:.*//'; }
# A drag with the left button between two points given in client coordinates of the window,
# each step seen by the window before the next.
drag() { epress "$1" "$2"; edrag "$3" "$4"; erelease; }
client_size() { local x y w h; read -r x y w h <<<"$(geom)"; echo "${w}x$h"; }

# --- from the window's corner (0, 0) ---
begin corner
open_window
drag 0 0 200 150
focus || die "could not focus"
xdotool key n
wait_result 1
check "drag from the corner (0,0)" "result: n crop: 160 120 0 0 cropped: 1" "$(result_n 1)"
end

# --- from inside to beyond the left and top edges, applied with x ---
begin beyond
open_window
read -r X0 Y0 _ <<<"$(geom)"
moved() { local x y _; read -r x y _ <<<"$(geom)"; [ "$x $y" != "$X0 $Y0" ]; }
xdotool windowmove "$W" 300 300; poll 250 moved || die "the window did not move"
drag 200 150 -40 -60
focus || die "could not focus"
xdotool type x   # keys arrive as events, in order: x is applied before n
xdotool key n
wait_result 1
check "drag beyond the top-left corner, x" "result: n crop: 160 120 0 0 cropped: 1" "$(result_n 1)"
open_window
drag 300 100 -50 200
focus || die "could not focus"
xdotool key n
wait_result 2
# On the 160 x 120 crop shown at 400 x 300 (0.4): left 0 to 300, top 100 to 200.
check "drag beyond the left edge" "result: n crop: 120 40 0 40 cropped: 1" "$(result_n 2)"
end

# --- the button held across n: the next window gets no selection from it ---
begin held
open_window
focus || die "could not focus"
epress 100 75; edrag 300 225
xdotool key n
wait_result 1
check "n with the button down stores the drag so far" "result: n crop: 160 120 80 60 cropped: 1" "$(result_n 1)"
open_window
# The held button moves the pointer, and no selection: the title follows the pointer.
epoint 350 280; epoint 380 290; erelease
focus || die "could not focus"
xdotool key n
wait_result 2
check "the held button selects nothing in the next window" "result: n crop: 160 120 80 60 cropped: 1" "$(result_n 2)"
end

# --- a forced aspect ratio of 1 near the bottom edge: moved back inside ---
begin ratio "" 1
open_window
drag 300 250 390 290
focus || die "could not focus"
xdotool key n
wait_result 1
check "-ar 1 near the bottom edge stays inside" "result: n crop: 72 72 240 168 cropped: 1" "$(result_n 1)"
end

# --- a stored turn of -90 is a turn of 270: the window and its crop ---
begin turned "Rotate: -90"
open_window
check "Rotate: -90 is shown turned" "300x400" "$(client_size)"
drag 30 40 230 340
focus || die "could not focus"
xdotool key n
wait_result 1
check "Rotate: -90 stores the crop of 270" "result: n crop: 240 160 32 56 cropped: 1" "$(result_n 1)"
end

check "nothing on standard error" "" "$(cat "$ERR")"
finish
