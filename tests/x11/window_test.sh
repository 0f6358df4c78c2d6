#!/bin/bash
# End-to-end test of the X11 window layer (platform/x11_window.cpp) through xwin_driver,
# under a private Xvfb, without a window manager or with openbox.
#   usage: window_test.sh [none|openbox]
#   env:   XWIN_DRIVER, XDELETE_BIN (the built helpers; ctest sets them), XL_KEEP=dir
source "$(dirname "$0")/xlib.sh"
xl_limit 300 "$@"
WM=${1:-none}
: "${XWIN_DRIVER:?path of the built xwin_driver}"

# The driver's picture at (x, y) for a W x H picture, as R,G,B; inv: the same XORed with white.
PW=641 PH=401
pic() { echo "$(( $1 * 255 / (PW - 1) )),$(( $2 * 255 / (PH - 1) )),64"; }
inv() { echo "$(( 255 - $1 * 255 / (PW - 1) )),$(( 255 - $2 * 255 / (PH - 1) )),191"; }
ipic() { local i=$(( ($1 + 2 * $2) % 256 )); echo "128,$(( 255 - i )),$i"; }   # index mode
painted_as() { shot "$1"; [ "$(px "$1" "$2")" = "$3" ]; }                          # NAME X,Y R,G,B
sized() { [ "$(geom | cut -d' ' -f3-)" = "$1" ]; }
at() { [ "$(geom | cut -d' ' -f1-2)" = "$1" ]; }
close_as_user() { if [ "$WM" = none ]; then xdelete "$W"; else close_button "$W"; fi; }

start_x "$WM"
start_prog "$XWIN_DRIVER"
say "hello"; waitout '^line: hello$'

# --- first window: properties, size, the picture --------------------------------------
TITLE1='Probe.exe (test.example)'
say "open $TITLE1"; waitout '^open: '
check "client size as asked" "open: 641 401" "$(lastout '^open: ')"
findwin_exact "$TITLE1"; park
poll 25 painted_as p0 320,200 "$(pic 320 200)" || die "picture never painted"
echo "# first window $W painted at $(ms) ms"
check "WM_NAME" "$TITLE1" "$(wm_name)"
check "_NET_WM_NAME" "$TITLE1" "$(net_wm_name)"
check "WM_CLASS" "\"$TITLE1\", \"$TITLE1\"" "$(wm_class)"
check "WM_PROTOCOLS has WM_DELETE_WINDOW" 1 "$(xprop -id "$W" WM_PROTOCOLS | grep -c WM_DELETE_WINDOW)"
check "fixed size hints" "641 by 401|641 by 401" \
      "$(xprop -id "$W" WM_NORMAL_HINTS | sed -n 's/.*program specified m[a-z]* size: //p' | paste -sd'|')"
read -r X0 Y0 WW HH <<<"$(geom)"
check "client area on screen" "641x401" "${WW}x$HH"
[ "$WM" = none ] && check "first window: left 0 (system's choice), top 0" "0 0" "$X0 $Y0"

shot plain
check "picture pixels" "$(pic 0 0) $(pic 320 200) $(pic 640 0) $(pic 0 400) $(pic 640 400) $(pic 333 77)" \
      "$(px plain 0,0 320,200 640,0 0,400 640,400 333,77)"
# Through shared memory when the server offers MIT-SHM, else through XPutImage (XL_NO_SHM):
# every pixel checked here is the same either way.
check "MIT-SHM offered" "$([ -n "${XL_NO_SHM:-}" ] && echo no || echo yes)" "$(xl_shm_offered)"
check "pixels through shared memory" "$(xl_shm_offered)" "$(xl_shm_mapped "$PROG_PID")"

# --- XOR lines: end point left out, clipped, drawn twice = erased ----------------------
focus || die "could not focus"
xdotool key l; waitout '^lines: on$'
LINEPTS="9,20 10,20 29,20 30,20 50,61 50,60 50,41 50,40 70,70 0,350 640,350 600,0 600,400 600,350"
lines_seen() {
  shot lines
  [ "$(px lines $LINEPTS)" = "$(pic 9 20) $(inv 10 20) $(inv 29 20) $(pic 30 20) $(pic 50 61) $(inv 50 60) $(inv 50 41) $(pic 50 40) $(pic 70 70) $(inv 0 350) $(inv 640 350) $(inv 600 0) $(inv 600 400) $(pic 600 350)" ]
}
poll 10 lines_seen; check "xor_line pixels (end point excluded, long lines clipped)" \
  "$(pic 9 20) $(inv 10 20) $(inv 29 20) $(pic 30 20) $(pic 50 61) $(inv 50 60) $(inv 50 41) $(pic 50 40) $(pic 70 70) $(inv 0 350) $(inv 640 350) $(inv 600 0) $(inv 600 400) $(pic 600 350)" \
  "$(px lines $LINEPTS)"
xdotool key l; waitout '^lines: off$'
unlined() { shot unlined; [ "$(diffpx plain unlined)" = 0 ]; }
poll 10 unlined; check "lines drawn twice leave the picture as it was" 0 "$(diffpx plain unlined)"

# --- cross-hair from the timer's pointer samples -----------------------------------------
xdotool mousemove --window "$W" 100 100; waitout '^cross: 100 100$'
CROSSPTS="100,300 101,300 300,100 100,100 640,100 100,400 100,0 0,100"
crossed() { shot cross; [ "$(px cross $CROSSPTS)" = "$(inv 100 300) $(pic 101 300) $(inv 300 100) $(pic 100 100) $(inv 640 100) $(inv 100 400) $(inv 100 0) $(inv 0 100)" ]; }
poll 10 crossed; check "XOR cross-hair at 100,100 (full width and height)" \
  "$(inv 100 300) $(pic 101 300) $(inv 300 100) $(pic 100 100) $(inv 640 100) $(inv 100 400) $(inv 100 0) $(inv 0 100)" \
  "$(px cross $CROSSPTS)"
xdotool mousemove --window "$W" 250 180; waitout '^cross: 250 180$'
moved_cross() { shot cross2; [ "$(px cross2 100,300 250,300)" = "$(pic 100 300) $(inv 250 300)" ]; }
poll 10 moved_cross; check "cross-hair follows the pointer" "$(pic 100 300) $(inv 250 300)" "$(px cross2 100,300 250,300)"
xdotool windowmove "$W" 60 70; poll 100 at "60 70" || die "window not moved to 60 70"
xdotool mousemove --window "$W" -- -20 -30; waitout '^ptr: -20 -30 0$'
check "pointer outside the client area, negative" "ptr: -20 -30 0" "$(lastout '^ptr: ')"
waitout '^nocross$'
N=$(grep -c '^ptr: 120 130 0$' "$OUT")
xdotool mousemove --window "$W" 120 130; poll 250 atleast $((N + 1)) '^ptr: 120 130 0$' || die "pointer at 120 130 not seen"
xdotool mousedown 1; waitout '^ptr: 120 130 1$'
check "left button seen down" "ptr: 120 130 1" "$(lastout '^ptr: ')"
# A sample with the button up after the press: the release.
N=$(grep -c '^ptr: 120 130 0$' "$OUT")
xdotool mouseup 1; poll 250 atleast $((N + 1)) '^ptr: 120 130 0$' || die "button release not seen"
N=$(grep -c '^nocross$' "$OUT"); park; poll 100 atleast $((N + 1)) '^nocross$' || die "cross-hair not taken away"
erased() { shot erased; [ "$(diffpx plain erased)" = 0 ]; }
poll 10 erased; check "cross-hair erased: every pixel as before" 0 "$(diffpx plain erased)"

# --- keys -------------------------------------------------------------------------------
focus || die "could not focus"
K=$(grep -c '^key: ' "$OUT")
xdotool type x; xdotool key Return BackSpace; xdotool type 'AZ09'; xdotool key Escape KP_Enter
poll 100 atleast $((K + 9)) '^key: ' || die "keys not seen"
check "key codes" "120 13 8 65 90 48 57 27 13" "$(grep '^key: ' "$OUT" | tail -n +$((K + 1)) | cut -d' ' -f2 | paste -sd' ')"

# --- title change, then a resize that repaints -------------------------------------------
xdotool key t; waitout '^title: '
retitled() { [ "$(wm_name)" = "$TITLE1 12,34" ]; }
poll 50 retitled
check "WM_NAME after set_title" "$TITLE1 12,34" "$(wm_name)"
check "_NET_WM_NAME after set_title" "$TITLE1 12,34" "$(net_wm_name)"
N=$(grep -c '^paint ' "$OUT")
xdotool key s; waitout '^resized: 401 301$'
PW=401 PH=301
poll 100 sized "401 301" || check "resized client area" "401 301" "$(geom | cut -d' ' -f3-)"
poll 100 atleast $((N + 1)) '^paint ' || die "no paint after the resize"
poll 25 painted_as small 400,300 "$(pic 400 300)"
check "repainted at the new size" "$(pic 0 0) $(pic 400 300) $(pic 200 150)" "$(px small 0,0 400,300 200,150)"

# --- the close button: WM_DELETE_WINDOW, the position is remembered ---------------------
xdotool windowmove "$W" 200 150
poll 100 at "200 150" || check "windowmove" "200 150" "$(geom | cut -d' ' -f1-2)"
close_as_user
waitout '^closed$'
check "closed by WM_DELETE_WINDOW" "destroyed" "$(lastout '^destroyed$')"
check "next_event after the close" "after: 0" "$(lastout '^after: ')"
check "remembered position" "pos: 200 150" "$(lastout '^pos: ')"
poll 100 nowin "^$(xl_regex_quote "$TITLE1")" || check "window gone" "" "$(xdotool search --onlyvisible --name Probe)"
echo "# first window done at $(ms) ms"

# --- second window: where the first was closed; bottom-up rows -----------------------------
say "mode bottomup"; say "size 641 401"; PW=641 PH=401
say "open Probe Two"; waitout '^open: ' ; findwin_exact "Probe Two"; park
poll 25 painted_as two 320,200 "$(pic 320 200)" || die "second window not painted"
poll 100 at "200 150"; check "second window opens where the first was closed" "200 150 641 401" "$(geom)"
check "bottom-up rows (negative stride)" "$(pic 0 0) $(pic 640 0) $(pic 0 400) $(pic 123 321)" \
      "$(px two 0,0 640,0 0,400 123,321)"
xdotool windowmove "$W" 300 220; poll 100 at "300 220"
if [ "$WM" = openbox ]; then wmctrl -i -c "$W"; else xdelete "$W"; fi
poll 150 atleast 2 '^closed$' || die "second close not seen"
check "second position" "pos: 300 220" "$(lastout '^pos: ')"

# --- third window: palette pixels, closed by the program itself ------------------------
say "mode index"
say "open Probe Three"; findwin_exact "Probe Three"; park
poll 25 painted_as three 5,7 "$(ipic 5 7)" || die "third window not painted"
check "palette pixels" "$(ipic 0 0) $(ipic 640 0) $(ipic 0 400) $(ipic 200 300)" "$(px three 0,0 640,0 0,400 200,300)"
poll 100 at "300 220"; check "third window at the second's place" "300 220" "$(geom | cut -d' ' -f1-2)"
focus || die "could not focus"
xdotool key q; poll 150 atleast 3 '^closed$' || die "third close not seen"
check "closed by the program: position" "pos: 300 220" "$(lastout '^pos: ')"
check "next_event after destroy()" "after: 0" "$(lastout '^after: ')"
poll 100 nowin '^Probe Three$' || check "third window gone" "" "$(xdotool search --onlyvisible --name '^Probe Three$')"

# --- fourth window: destroyed by another client ----------------------------------------
say "mode bgr"
say "open Probe Four"; findwin_exact "Probe Four"
"$XDELETE_BIN" --destroy "$W"
poll 150 atleast 4 '^closed$' || die "fourth window's end not seen"
check "destroyed by someone else: DESTROYED, then 0" "destroyed after: 0" \
      "$(grep -E '^(destroyed|after: )' "$OUT" | tail -2 | paste -sd' ')"

say "quit"; waitout '^bye$'; wait_exit 0
check "nothing on standard error" "" "$(cat "$ERR")"
finish
