#!/bin/bash
# A picture with a colour profile (Ghostscript's Adobe RGB (1998)-compatible a98.icc, put in by
# exiftool) in the display's colours: the slideshow's screen and the edit window equal Little
# CMS's own conversion by jpgicc, fitted to the same size, to sRGB when the root window has no
# _ICC_PROFILE and to the profile it holds when it has one (a linear-light profile, far from
# sRGB), also when the profile is set while the show runs; a picture without a profile is shown
# as it is either way. With two monitors, each window in the profile of the monitor it is on.
source "$(dirname "$0")/xlib.sh"
xl_limit 240 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${EDITINFO_DRIVER:?EDITINFO_DRIVER must name editinfo_driver}"
: "${XICC_BIN:?XICC_BIN must name xicc}"
start_x "${1:-none}"
# Normalised RMSE: the same conversion fitted by two resamplers stays far below it; the
# pictures converted otherwise (or not at all) lie far above it.
LIMIT=0.012
A98=/usr/share/color/icc/ghostscript/a98.icc

# 1280 x 800 of saturated colours, where Adobe RGB and sRGB differ most; dated, so the one
# with the profile is shown first.
$CONVERT -size 800x1280 gradient:'#10f030-#f01060' -rotate 90 -fill '#2040ff' -draw 'rectangle 100,100 400,300' \
  -fill '#00e0e0' -draw 'circle 900,500 900,700' -quality 95 "$T/plain.jpg"
exiftool -q -o "$P/a98.jpg" "-ICC_Profile<=$A98" "$T/plain.jpg" || die "exiftool failed"
touch -d '2011-07-09 10:00' "$P/a98.jpg"
cp "$T/plain.jpg" "$P/plain.jpg"
touch -d '2011-07-10 10:00' "$P/plain.jpg"
"$XICC_BIN" linear "$T/linear.icc" || die "no linear profile"

# The references: Little CMS's conversions (and the pixels unconverted) on a black screen.
jpgicc -q 100 "$P/a98.jpg" "$T/to-srgb.jpg" >/dev/null || die "jpgicc failed"
jpgicc -q 100 "-o$T/linear.icc" "$P/a98.jpg" "$T/to-linear.jpg" >/dev/null || die "jpgicc -o failed"
ref_screen "$T/to-srgb.jpg" 1280 1024 ref_srgb
ref_screen "$T/to-linear.jpg" 1280 1024 ref_linear
ref_screen "$T/plain.jpg" 1280 1024 ref_plain

# shows NAME REF: the last screenshot is the reference (below the limit)
near() { below "$(rmse "$T/$1.png" "$T/$2.png")" $LIMIT; }
show_both() {
  : >"$OUT"
  start_show --interval 30 --fade 0 "$P"
  waitout '^Showing 1 of 2: .*a98.jpg'
  import -window root "$T/$1_a98.png"
  focus
  xdotool key Right
  waitout '^Showing 2 of 2: .*plain.jpg'
  import -window root "$T/$1_plain.png"
  xdotool key q
  wait_exit 0
}

# --- the slideshow without a display profile: to sRGB ---
show_both none
check "no display profile: the Adobe RGB picture as jpgicc converts it to sRGB (rmse $(rmse "$T/none_a98.png" "$T/ref_srgb.png"))" \
  1 "$(near none_a98 ref_srgb)"
check "no display profile: not its pixels unconverted (rmse $(rmse "$T/none_a98.png" "$T/ref_plain.png"))" \
  0 "$(near none_a98 ref_plain)"
check "no display profile: the picture without a profile as it is" 1 "$(near none_plain ref_plain)"
check "no warning on standard error" "" "$(grep -v '^#' "$ERR")"

# --- the display's profile set while the show runs (a colour manager starting after it): the
# picture shown is prepared again in the new colours ---
: >"$OUT"
start_show --interval 30 --fade 0 "$P"
waitout '^Showing 1 of 2: .*a98.jpg'
"$XICC_BIN" set "$T/linear.icc" || die "xicc set failed"
waitout '^Colour profile$'
poll 250 atleast 2 '^Showing 1 of 2: .*a98.jpg' || die "the picture was not shown again"
import -window root "$T/changed.png"
focus
xdotool key q
wait_exit 0
check "profile set while showing: the picture in the new colours (rmse $(rmse "$T/changed.png" "$T/ref_linear.png"))" \
  1 "$(near changed ref_linear)"

# --- with a display profile on the root window from the start: to it ---
show_both linear
check "display profile: the picture as jpgicc converts it to the display's (rmse $(rmse "$T/linear_a98.png" "$T/ref_linear.png"))" \
  1 "$(near linear_a98 ref_linear)"
check "display profile: not the sRGB conversion" 0 "$(near linear_a98 ref_srgb)"
check "display profile: the picture without a profile still as it is" 1 "$(near linear_plain ref_plain)"

# --- a profile Little CMS can't read (a98.icc cut to its header, its size field saying so):
# the pixels as they are, and one warning line however often the picture is shown ---
mkdir "$T/broken"
{ printf '\x00\x00\x00\x82'; head -c 130 "$A98" | tail -c +5; } >"$T/cut.icc"
exiftool -q -o "$T/broken/broken.jpg" "-ICC_Profile<=$T/cut.icc" "$T/plain.jpg" || die "exiftool failed"
: >"$OUT"
start_show --interval 30 --fade 0 "$T/broken"
waitout '^Showing 1 of 1: .*broken.jpg'
import -window root "$T/broken.png"
focus
xdotool key Right
poll 250 atleast 2 '^Showing 1 of 1: .*broken.jpg' || die "the picture was not shown again"
xdotool key q
wait_exit 0
check "a broken profile: the pixels as they are" 1 "$(near broken ref_plain)"
check "a broken profile: one warning line" \
  "kadrex-show: $T/broken/broken.jpg: the picture's colour profile can't be used (Little CMS can't read it): its colours are taken as they are" \
  "$(grep -v '^#' "$ERR")"

# --- the edit window on the display with the profile: 640 x 400 ---
exec 4>&-
rm -f "$T/in"
start_prog "$EDITINFO_DRIVER" "$P/a98.jpg" 640
say open
findwin "$XL_EDIT_TITLE_RE" # the first title, then the edit values once the pointer is followed
painted() { shot edit; [ "$(px edit 5,5)" != "0,0,0" ]; }
poll 100 painted || die "the edit window never showed the picture"
epark # the cross-hair follows the pointer: outside the window, none is drawn
shot edit
$CONVERT "$T/to-linear.jpg" -resize '640x400!' "$T/edit_linear.png"
$CONVERT "$T/to-srgb.jpg" -resize '640x400!' "$T/edit_srgb.png"
check "edit window: its size" "640x400" "$($CONVERT "$T/edit.png" -format '%wx%h' info:)"
check "edit window: in the display's colours (rmse $(rmse "$T/edit.png" "$T/edit_linear.png"))" 1 "$(near edit edit_linear)"
check "edit window: not in sRGB's" 0 "$(near edit edit_srgb)"
focus
xdotool key s
waitout '^result: s'
say quit
wait_exit 0
"$XICC_BIN" clear

# --- two monitors side by side (a laptop's and a calibrated one's), 720 x 480 each: a window
# is shown in the profile of the monitor it is on, the first's from _ICC_PROFILE (the linear
# one here), the second's from _ICC_PROFILE_1 (sRGB) or, when it has none, from _ICC_PROFILE
# (not sRGB, the colours of a display without a profile) ---
stop_x
XL_SCREEN=1440x480x24 XL_MONITORS="720x480+0+0 720x480+720+0" start_x "$XL_WM"
"$XICC_BIN" srgb "$T/srgb.icc" || die "no sRGB profile"
"$XICC_BIN" set "$T/linear.icc" || die "xicc set failed"
second_profile() {
  if [ "$1" = set ]; then "$XICC_BIN" set "$T/srgb.icc" 1 || die "xicc set 1 failed"
  else "$XICC_BIN" clear 1 || die "xicc clear 1 failed"; fi
}
# on_side left|right: the window's client area begins on that monitor
on_side() {
  local x _; read -r x _ <<<"$(geom)"
  if [ "$1" = left ]; then [ "$x" -lt 720 ]; else [ "$x" -ge 720 ]; fi
}
# moved_to X,Y SIDE: the window moved there (under a window manager, its frame), and seen there
moved_to() {
  xdotool windowmove "$W" "${1%,*}" "${1#*,}"
  poll 250 on_side "$2" || die "the window did not move to the $2 monitor: $(geom)"
}

# The edit window opens where the last one was closed (the first where the system puts it: on
# the first monitor). A row: the monitor it opens on, the second monitor's own profile as it
# opens, the colours it shows, where it is moved then while open, the colours it shows there.
exec 4>&-
rm -f "$T/in"
start_prog "$EDITINFO_DRIVER" "$P/a98.jpg" 640
opened=0
shows() { shot edit; [ "$(near edit "$1")" = 1 ]; }
while read -r side second ref move moved_ref; do
  [ -n "$side" ] || continue
  second_profile "$second"
  say open
  opened=$((opened + 1))
  findwin "$XL_EDIT_TITLE_RE"
  poll 100 painted || die "the edit window never showed the picture"
  if [ "$ref" != - ]; then
    on_side "$side" || die "the window did not open on the $side monitor: $(geom)"
    epark 0 479 # left of and below every window here: no cross-hair drawn
    shot edit
    check "two monitors: an edit window on the $side one, its own profile $second: as $ref (rmse $(rmse "$T/edit.png" "$T/$ref.png"))" \
      1 "$(near edit "$ref")"
  fi
  if [ "$move" != - ]; then
    moved_to "$move" "$([ "${move%,*}" -lt 720 ] && echo left || echo right)"
    if [ "$moved_ref" != - ]; then
      poll 100 shows "$moved_ref" # the picture drawn again once the window is seen there
      check "two monitors: the edit window moved from the $side one to $move: as $moved_ref (rmse $(rmse "$T/edit.png" "$T/$moved_ref.png"))" \
        1 "$(near edit "$moved_ref")"
    fi
  fi
  focus
  xdotool key s
  poll 250 atleast "$opened" '^result: s' || die "the edit window did not end"
done <<'EOF_CASES'
left  set   -            20,20   -
left  set   edit_linear  760,20  edit_srgb
right set   edit_srgb    20,20   edit_linear
left  clear edit_linear  760,20  edit_linear
right clear edit_linear  -       -
EOF_CASES
say quit
wait_exit 0

# The slideshow full screen: on the first monitor (the window manager's choice and ours without
# one), in the first monitor's colours.
second_profile set
$CONVERT "$T/to-linear.jpg" -resize '720x450!' "$T/fit_full.png"
ref_screen "$T/fit_full.png" 720 480 full_linear
for r in srgb linear; do
  $CONVERT "$T/to-$r.jpg" -resize '640x400!' "$T/fit_window.png"
  ref_screen "$T/fit_window.png" 640 420 window_$r
done
: >"$OUT"
start_show --interval 30 --fade 0 "$P"
waitout '^Showing 1 of 2: .*a98.jpg'
check "two monitors: the slideshow full screen on the first" "0 0 720 480" "$(geom)"
import -window root "$T/root.png"
$CONVERT "$T/root.png" -crop 720x480+0+0 +repage "$T/full.png"
check "two monitors: the slideshow in the first's colours (rmse $(rmse "$T/full.png" "$T/full_linear.png"))" \
  1 "$(near full full_linear)"
focus
xdotool key q
wait_exit 0

# The slideshow in a window: moved to the second monitor it shows that one's colours; when the
# second's own profile is removed while it is there, the first's.
: >"$OUT"
start_show --interval 30 --fade 0 --window 640x420 "$P"
waitout '^Showing 1 of 2: .*a98.jpg'
on_side left || die "the slideshow's window did not open on the first monitor: $(geom)"
shot window_left
moved_to 760,20 right
waitout '^Colour profile$'
poll 250 atleast 2 '^Showing 1 of 2: .*a98.jpg' || die "the picture was not shown again"
shot window_right
second_profile clear
poll 250 atleast 2 '^Colour profile$' || die "the second monitor's profile removed: not followed"
poll 250 atleast 3 '^Showing 1 of 2: .*a98.jpg' || die "the picture was not shown again"
shot window_fallback
focus
xdotool key q
wait_exit 0
check "two monitors: a slideshow window on the first in its colours (rmse $(rmse "$T/window_left.png" "$T/window_linear.png"))" \
  1 "$(near window_left window_linear)"
check "two monitors: moved to the second, in the second's (rmse $(rmse "$T/window_right.png" "$T/window_srgb.png"))" \
  1 "$(near window_right window_srgb)"
check "two monitors: the second's own profile removed, the first's (rmse $(rmse "$T/window_fallback.png" "$T/window_linear.png"))" \
  1 "$(near window_fallback window_linear)"
finish
