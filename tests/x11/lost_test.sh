#!/bin/bash
# The X server killed while an edit window is open: the real program ends the run cleanly.
# The picture in the window is not saved, one line says why, "All done." and the web list
# follow, the exit status is 1, and Xlib prints nothing of its own. Then the same with the
# server killed while the caption prompt waits: the next window finds the display gone.
#   usage: lost_test.sh                 (KADREX_BIN from ctest)
source "$(dirname "$0")/xlib.sh"
xl_limit 240 "$@"
: "${KADREX_BIN:?path of the built kadrex}"
xl_sample_pictures

start_x none
XVFB_PID=${XL_PIDS[0]}
same() { cmp -s "$1" "$2" && echo same || echo differs; }

start_prog "$KADREX_BIN" "$P"
xl_visit 1; focus || die "could not focus"; xdotool key n
waitout '^Edits to file garden\.jpg SAVED\.$'
xl_visit 2; focus || die "could not focus"
epress 40 30; edrag 300 200
xdotool key j r
# The timer's next sample writes the values into the title: the keys are in the window's edits.
title_shows_keys() { [[ "$(wm_name)" == "g=1.1, c=1, r=90, "* ]]; }
poll 250 title_shows_keys || die "j and r not seen (title '$(wm_name)')"
kill "$XVFB_PID"
poll 250 xl_gone || die "the program did not end after the X server was killed"
wait "$PROG_PID"; check "exit status" 1 "$?"

check "the reason, in one line" "Lost the connection to the display: edits to file tower.jpg NOT SAVED." \
  "$(grep -a 'Lost the connection' "$OUT" | sed 's/\x1b\[[0-9;]*m//g')"
check "then the end of the run" "All done." "$(grep -a -A1 'Lost the connection' "$OUT" | tail -1)"
check "no later picture visited" 2 "$(grep -c '^EDITING IMAGE ' "$OUT")"
check "the web list written" "path: ..|$P/garden.jpg|$P/tower.jpg|$P/street-grey.jpg" \
  "$(tail -n 4 "$HOME/kadrex-web/weblist.txt" | paste -sd'|')"
check "the open picture untouched" same "$(same "$T/orig/tower.jpg" "$P/tower.jpg")"
check "its file time too" "$(stat -c %Y "$T/orig/tower.jpg")" "$(stat -c %Y "$P/tower.jpg")"
check "the later picture untouched" same "$(same "$T/orig/street-grey.jpg" "$P/street-grey.jpg")"
check "the picture before it saved" differs "$(same "$T/orig/garden.jpg" "$P/garden.jpg")"
check "nothing from Xlib on standard error" "" "$(grep -av '^ansi_win32_setcolor:' "$ERR")"

# --- the server killed while the caption prompt waits: the caption is still saved, and the
# next picture's window finds the display gone ---
exec 4>&-; rm -f "$T/in" "$T/dpy"
for f in garden tower street-grey; do cp -p "$T/orig/$f.jpg" "$P/$f.jpg"; done
touch -d '2020-01-01 00:00:00' "$P/garden.jpg"
start_x none
XVFB_PID=${XL_PIDS[-1]}
XL_PREV=none
: >"$OUT"
start_prog "$KADREX_BIN" "$P"
xl_visit 1; focus || die "could not focus"; xdotool key a
waitout '^ENTER A NEW CAPTION'
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null   # the server is gone before the caption is typed
say "Typed before the loss was known"; say ""
poll 250 xl_gone || die "the program did not end after the X server was killed"
wait "$PROG_PID"; check "at the prompt: exit status" 1 "$?"
check "at the prompt: the caption saved" "Typed before the loss was known" "$(rdjpgcom "$P/garden.jpg" | grep -a '^Typed')"
check "at the prompt: the next window finds the display gone" \
  "Lost the connection to the display: edits to file tower.jpg NOT SAVED." \
  "$(grep -a 'Lost the connection' "$OUT" | sed 's/\x1b\[[0-9;]*m//g')"
check "at the prompt: no timer message" 0 "$(grep -c 'Timer NOT created' "$OUT")"
check "at the prompt: the next picture untouched" same "$(same "$T/orig/tower.jpg" "$P/tower.jpg")"
check "at the prompt: then the end of the run" "All done." "$(grep -a -A1 'Lost the connection' "$OUT" | tail -1)"
check "at the prompt: nothing from Xlib" "" "$(grep -av '^ansi_win32_setcolor:' "$ERR")"
finish
