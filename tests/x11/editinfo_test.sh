#!/bin/bash
# The edit window end to end: get_editinfo opens a real X11 window (through editinfo_driver)
# on a sample photo under a private Xvfb, with or without a window manager.
#   usage: editinfo_test.sh none|openbox        (EDITINFO_DRIVER, XDELETE_BIN from ctest)
# What the user sees is checked against the preview rendered by our own bitmap code into an
# in-memory window (editinfo_driver's "ref"), pixel for pixel.
source "$(dirname "$0")/xlib.sh"
xl_limit 300 "$@"
WM=${1:-none}
DRIVER=${EDITINFO_DRIVER:?editinfo_driver not built}
SRC=$(cd "$(dirname "$0")/../.." && pwd)

cp "$SRC/samples/garden.jpg" "$T/pic.jpg"   # 320 x 240, shown at 400 x 300

# No display at all, and a display with no server: -2 at once.
check "no DISPLAY: -2" "result: -" "$(echo open | env -u DISPLAY "$DRIVER" "$T/pic.jpg" 400 | grep -o '^result: .')"
check "DISPLAY without a server: -2" "result: -" \
  "$(echo open | DISPLAY=:7391 timeout 10 "$DRIVER" "$T/pic.jpg" 400 | grep -o '^result: .')"

start_x "$WM"
start_prog "$DRIVER" "$T/pic.jpg" 400

TITLES='^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'   # the first title, then the edit values
results() { grep -c '^result:' "$OUT"; }
ref() { say "ref $T/$1.ppm"; poll 250 ref_written "$1" || die "no reference $1"; $CONVERT "$T/$1.ppm" "$T/$1.png"; }
ref_written() { [ "$(grep -c '^ref: written' "$OUT")" -ge "$REFS" ] || return 1; }
REFS=0
newref() { REFS=$((REFS + 1)); ref "$1"; }
# Opens the next window and waits until it shows something.
open_window() {
  say open
  findwin "$TITLES"
  park
  poll 100 painted || die "the window never showed the picture"
}
painted() { shot paint; [ "$(px paint 5,5)" != "0,0,0" ]; }
size_of_ref() { head -c 40 "$T/$1.ppm" | sed -n 2p | tr ' ' x; }
client_size() { local x y w h; read -r x y w h <<<"$(geom)"; echo "${w}x$h"; }
result_n() { grep '^result:' "$OUT" | sed -n "${1}p"; }
n_results() { [ "$(grep -c '^result:' "$OUT")" -ge "$1" ]; }
wait_result() { poll 250 n_results "$1" || die "window $1 did not end"; }

# --- 1. the stored picture, shown at its size, pixel for pixel ---
newref ref0
open_window
check "WM_CLASS" '"Kadrex.exe (kadrex.example.org)", "Kadrex.exe (kadrex.example.org)"' "$(wm_class)"
check "client size is the preview's" "$(size_of_ref ref0)" "$(client_size)"
shot s0
check "preview pixels" 0 "$($COMPARE -metric AE "$T/s0.png" "$T/ref0.png" null: 2>&1)"
# The preview goes through shared memory when the server offers MIT-SHM, else through
# XPutImage (XL_NO_SHM); every pixel compared here is the same either way.
check "MIT-SHM offered" "$([ -n "${XL_NO_SHM:-}" ] && echo no || echo yes)" "$(xl_shm_offered)"
check "preview through shared memory" "$(xl_shm_offered)" "$(xl_shm_mapped "$PROG_PID")"

# --- 2. a drag draws the XOR box and the title gives its size; x applies it ---
epress 40 30; edrag 140 100; edrag 240 180
check "title while dragging" "g=1, c=1, r=0, 200x150+40+30" "$(wm_name)"
check "_NET_WM_NAME while dragging" "g=1, c=1, r=0, 200x150+40+30" "$(net_wm_name)"
erelease
epark
shot box
inv() { local r g b; IFS=, read -r r g b <<<"$1"; echo "$((255 - r)),$((255 - g)),$((255 - b))"; }
check "box edges inverted, inside untouched" \
  "$(inv "$(px ref0 100,30)") $(inv "$(px ref0 40,100)") $(inv "$(px ref0 240,100)") $(inv "$(px ref0 100,180)") $(px ref0 100,100)" \
  "$(px box 100,30 40,100 240,100 100,180 100,100)"
focus || die "could not focus"
xdotool type x
crop_shown() { [ "$(client_size)" = "400x300" ] && shot s1 && [ "$(diffpx s0 s1)" != 0 ]; }
poll 100 crop_shown || die "x did not show the crop"
check "after x: the crop fills the window" "400x300" "$(client_size)"
read -r X1 Y1 _ <<<"$(geom)"
xdotool key n
wait_result 1
check "n ends the window and keeps the crop" "result: n crop: 160 120 32 24 cropped: 1 gamma: 1 contrast: 1 rotation: 0" \
  "$(result_n 1 | sed 's/ pos:.*//')"
newref ref1
check "the window showed exactly the stored crop" 0 "$($COMPARE -metric AE "$T/s1.png" "$T/ref1.png" null: 2>&1)"
check "position kept" "pos: $X1 $Y1" "$(result_n 1 | grep -o 'pos: .*')"

# --- 3. the next window opens where the last one was closed; turn and gamma keys ---
open_window
read -r X2 Y2 _ <<<"$(geom)"
check "opens where the last one was closed" "$X1 $Y1" "$X2 $Y2"
focus || die "could not focus"
xdotool type r
turned() { [ "$(client_size)" = "300x400" ]; }
poll 100 turned || check "r turns the window" "300x400" "$(client_size)"
xdotool type j
title_has() { [[ "$(wm_name)" == "$1"* ]]; }
poll 100 title_has "g=1.1, c=1, r=90," || check "j shows in the title" "g=1.1, c=1, r=90,..." "$(wm_name)"
shot s2   # the title is set after the key's drawing, so the drawing has reached the server
xdotool key Return
wait_result 2
check "Enter ends with a" "result: a crop: 160 120 32 24 cropped: 1 gamma: 1.1 contrast: 1 rotation: 90" \
  "$(result_n 2 | sed 's/ pos:.*//')"
newref ref2
check "turned and toned preview" 0 "$($COMPARE -metric AE "$T/s2.png" "$T/ref2.png" null: 2>&1)"

# --- 4. every other end key, each on its own window ---
i=2
for key in c:s C:b 3:q k:i; do
  edit=${key%%:*} end=${key##*:}
  open_window; focus || die "could not focus"
  xdotool type "$edit$end"   # keys arrive as events, in order
  i=$((i + 1)); wait_result $i
done
check "c then s: nothing kept" "result: s crop: 160 120 32 24 cropped: 1 gamma: 1.1 contrast: 1 rotation: 90" \
  "$(result_n 3 | sed 's/ pos:.*//')"
check "C then b: nothing kept" "result: b crop: 160 120 32 24 cropped: 1 gamma: 1.1 contrast: 1 rotation: 90" \
  "$(result_n 4 | sed 's/ pos:.*//')"
check "3 then q: nothing kept" "result: q crop: 160 120 32 24 cropped: 1 gamma: 1.1 contrast: 1 rotation: 90" \
  "$(result_n 5 | sed 's/ pos:.*//')"
check "the 3 before q counts for the next window's k; i keeps it" \
  "result: i crop: 160 120 32 24 cropped: 1 gamma: 0.8 contrast: 1 rotation: 90" "$(result_n 6 | sed 's/ pos:.*//')"

# --- 5. upper-case letters do not end the window; Backspace clears every edit ---
open_window; focus || die "could not focus"
xdotool type ABINQS; xdotool key BackSpace
cleared() { [ "$(client_size)" = "400x300" ] && title_has "g=1, c=1, r=0,"; }
poll 100 cleared || check "Backspace clears" "400x300 g=1, c=1, r=0" "$(client_size) $(wm_name)"
xdotool type n
wait_result 7
check "upper case ended nothing; Backspace cleared all" \
  "result: n crop: 320 240 0 0 cropped: 0 gamma: 1 contrast: 1 rotation: 0" "$(result_n 7 | sed 's/ pos:.*//')"

# --- 6. the close button ends the window with n and applies the drawn selection ---
open_window
epress 100 60; edrag 300 210; erelease
epark
if [ "$WM" = none ]; then xdelete; else close_button; fi
wait_result 8
check "close button: n with the selection as the crop" \
  "result: n crop: 160 120 80 48 cropped: 1 gamma: 1 contrast: 1 rotation: 0" "$(result_n 8 | sed 's/ pos:.*//')"
poll 100 nowin "$TITLES" || check "window gone" "" "$(xdotool search --onlyvisible --name "$TITLES")"

say quit
waitout '^bye'
wait_exit 0
check "nothing on standard error" "" "$(cat "$ERR")"
finish
