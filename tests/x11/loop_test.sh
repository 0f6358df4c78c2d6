#!/bin/bash
# End-to-end test of the editing run: the real program under a private Xvfb (without a window
# manager or with openbox), its standard input on a fifo, on copies of the sample pictures.
# Each window is found, given keys, a mouse drag or its close button; the captions are typed
# on the fifo. After each run the pictures are checked byte for byte with rdjpgcom, exiftool
# and cmp against the untouched original outside the comment segment, and their file times.
#   usage: loop_test.sh [none|openbox]
#   env:   KADREX_BIN, XDELETE_BIN (ctest sets them), XL_KEEP=dir
source "$(dirname "$0")/xlib.sh"
xl_limit 480 "$@"
WM=${1:-none}
: "${KADREX_BIN:?path of the built kadrex}"
# File dates give the order garden, tower, street-grey. garden and tower have EXIF dates
# (2011-07-09 14:05:33 and 2012-03-01 09:30:00); street-grey has none, so its file date is its
# time.
xl_sample_pictures
T_GARDEN=1310220333 T_TOWER=1330594200 T_STREET=1578009600

# --- helpers ---------------------------------------------------------------------------
# Waits for the window of visit N, the pointer parked out of its way.
visit() {
  xl_visit "$1"
  park
}
key() { focus || die "could not focus"; xdotool key "$@"; }
# The comment a save writes: comment T TIME-TEXT MIDDLE CAPTION (caption lines end with \n).
comment() {
  local t=$1 ft=$(( ($1 + 11644473600) * 10000000 ))
  printf 'Date: %s\nTime: %s\n%sFileTime: %d %d\n' "$(date -u -d "@$t" +%-m-%d-%Y)" "$2" "$3" $((ft >> 32)) $((ft & 0xFFFFFFFF))
  [ -n "$4" ] && printf '%s\n' "$4"
  return 0
}
same() { cmp -s "$1" "$2" && echo same || echo differs; }
# stored NAME T TIME-TEXT MIDDLE CAPTION: the picture holds exactly that comment, every other
# byte is the original's, and its file time is T.
stored() {
  local name=$1 f=$P/$1 orig=$T/orig/$1 off len
  comment "$2" "$3" "$4" "${5:-}" >"$T/expect"
  { cat "$T/expect"; printf '\\000\n'; } >"$T/expect.rd"
  rdjpgcom "$f" >"$T/got.rd"
  check "$name: rdjpgcom" same "$(same "$T/expect.rd" "$T/got.rd")"
  exiftool -b -Comment "$f" >"$T/got.ex"
  check "$name: exiftool" same "$(same "$T/expect" "$T/got.ex")"
  # The new segment: marker, length, text, zero byte, right where the original's scan began.
  off=$(LC_ALL=C grep -obUaP '(?s)\xFF\xFE..Date: ' "$f" | head -1 | cut -d: -f1)
  len=$(( 4 + $(stat -c %s "$T/expect") + 1 ))
  check "$name: bytes before the comment" same "$(cmp -s -n "$off" "$orig" "$f" && echo same || echo differs)"
  check "$name: bytes after the comment" same "$(cmp -s -i "$off:$((off + len))" "$orig" "$f" && echo same || echo differs)"
  check "$name: file size" "$(( $(stat -c %s "$orig") + len ))" "$(stat -c %s "$f")"
  check "$name: file time" "$2" "$(stat -c %Y "$f")"
}
keep() { cp -p "$P/$1" "$T/kept-$1"; }
unchanged() { check "$1: unchanged" same "$(same "$T/kept-$1" "$P/$1")"; }
reports() { grep -o 'Edits to file .*' "$OUT" | paste -sd'|'; }
weblist_tail() { tail -n "$1" "$HOME/kadrex-web/weblist.txt" | paste -sd'|'; }
run_kadrex() { : >"$OUT"; XL_PREV=none; start_prog "$KADREX_BIN" "$@"; }
end_run() { waitout '^All done\.$'; exec 4>&-; wait_exit 0; rm -f "$T/in"; }

start_x "$WM"

# --- run 1: "a" with a two-line caption, "n", "i" -----------------------------------------
run_kadrex "$P"
visit 1
read -r _ _ WW HH <<<"$(geom)"
check "garden shown with its larger side 800" "800 600" "$WW $HH"
key a; waitout '^ENTER A NEW CAPTION'
say "First line"; say "Second line"; say ""
waitout '^Edits to file garden\.jpg SAVED\.$'
visit 2; key n; waitout '^Edits to file tower\.jpg SAVED\.$'
visit 3; key i; waitout '^Edits to file street-grey\.jpg SAVED\.$'
end_run
check "run 1: no caption before" 3 "$(grep -c '^(Image has no caption\.)$' "$OUT")"
check "run 1: caption asked once" 1 "$(grep -c '^ENTER A NEW CAPTION' "$OUT")"
stored garden.jpg $T_GARDEN 14:05:33 "" $'First line\nSecond line\n'
stored tower.jpg $T_TOWER 9:30:00 ""
stored street-grey.jpg $T_STREET 0:00:00 $'Skip: yes\n'
check "run 1: web list" "path: ..|$P/garden.jpg|$P/tower.jpg|$P/street-grey.jpg" "$(weblist_tail 4)"

# --- run 2: "s", "b" from the next picture and at the start, "x", "-", long lines, "q" -----
keep street-grey.jpg
run_kadrex "$P"
visit 1; key s; waitout '^Edits to file garden\.jpg NOT SAVED\.$'
visit 2; key b; waitout '^Edits to file tower\.jpg NOT SAVED\.$'
visit 3; key b; poll 250 atleast 2 'garden\.jpg NOT SAVED' || die "b at the start"
visit 4; key a; waitout '^ENTER A NEW CAPTION'; say "Typed"; say "x"
poll 250 atleast 3 'garden\.jpg NOT SAVED' || die "x at the caption prompt"
visit 5; key a; poll 250 atleast 2 '^ENTER A NEW CAPTION' || die "second prompt"; say "-"; say ""
waitout '^Edits to file garden\.jpg SAVED\.$'
visit 6; key a; poll 250 atleast 3 '^ENTER A NEW CAPTION' || die "third prompt"
L200=$(printf 'v%.0s' {1..200}); L189=$(printf 'w%.0s' {1..189})
say "$L200"; for _ in 1 2 3 4; do say "$L189"; done; say "$(printf 'z%.0s' {1..40})"
waitout '^No more space\.$'; waitout '^Edits to file tower\.jpg SAVED\.$'
visit 7; key a; poll 250 atleast 4 '^ENTER A NEW CAPTION' || die "fourth prompt"; say "q"
waitout '^Edits to file street-grey\.jpg NOT SAVED\.$'
end_run
check "run 2: visits" "garden.jpg|tower.jpg|garden.jpg|garden.jpg|garden.jpg|tower.jpg|street-grey.jpg" \
      "$(grep -o '^File: [^,]*' "$OUT" | cut -c7- | paste -sd'|')"
check "run 2: reports" "Edits to file garden.jpg NOT SAVED.|Edits to file tower.jpg NOT SAVED.|Edits to file garden.jpg NOT SAVED.|Edits to file garden.jpg NOT SAVED.|Edits to file garden.jpg SAVED.|Edits to file tower.jpg SAVED.|Edits to file street-grey.jpg NOT SAVED." \
      "$(reports)"
# Our own reader: the stored two-line caption is shown on every visit of garden.
check "run 2: stored caption shown" 4 "$(grep -c '^Second line$' "$OUT")"
stored garden.jpg $T_GARDEN 2:05pm ""
stored tower.jpg $T_TOWER 9:30am "" "${L200:0:189}"$'\n'"${L200:189}"$'\n'"$L189"$'\n'"$L189"$'\n'"$L189"$'\n'"$L189"$'\n'
unchanged street-grey.jpg
check "run 2: web list written after q" "path: ..|$P/garden.jpg|$P/tower.jpg|$P/street-grey.jpg" "$(weblist_tail 4)"

# --- run 3: the close button with a drawn selection, "s", a picture that cannot be read, a
# named pipe called x.jpg, "i" keeping the ignore mark -------------------------------------
printf 'not a picture' >"$P/bad.jpg"; touch -d '2015-01-01 00:00:00' "$P/bad.jpg"
mkfifo "$P/x.jpg"; touch -d '2016-01-01 00:00:00' "$P/x.jpg"
keep tower.jpg
run_kadrex "$P" -maxdim 640
visit 1
check "garden shown with its larger side 640" "640 480" "$(geom | cut -d' ' -f3-)"
epress 40 20; edrag 140 120; edrag 240 220; erelease
if [ "$WM" = none ]; then xdelete "$W"; else close_button "$W"; fi
waitout '^Edits to file garden\.jpg SAVED\.$'
visit 2; key s; waitout '^Edits to file tower\.jpg NOT SAVED\.$'
waitout '^Error -1 getting picture info for .*/bad\.jpg\.$'
waitout 'x\.jpg is not a regular file\.$'
visit 3; key i; waitout '^Edits to file street-grey\.jpg SAVED\.$'
end_run
check "run 3: skipped pictures" "    Skipping it.|    Skipping it." "$(grep '^    Skipping it\.$' "$OUT" | paste -sd'|')"
check "run 3: no caption prompt" 0 "$(grep -c '^ENTER A NEW CAPTION' "$OUT")"
stored garden.jpg $T_GARDEN 2:05pm $'Crop: 100 100 20 10\n'
unchanged tower.jpg
stored street-grey.jpg $T_STREET 12:00am $'Skip: yes\n'
check "run 3: web list has every picture" "path: ..|$P/garden.jpg|$P/tower.jpg|$P/bad.jpg|$P/x.jpg|$P/street-grey.jpg" \
      "$(weblist_tail 6)"
rm -f "$P/bad.jpg" "$P/x.jpg"

# --- run 4: "a" removes the ignore mark; then "q" in the window ---------------------------
keep garden.jpg; keep tower.jpg
run_kadrex "$P" -2
visit 1; key a; waitout '^ENTER A NEW CAPTION'; say "Marked no more"; say ""
waitout '^Edits to file street-grey\.jpg SAVED\.$'
end_run
stored street-grey.jpg $T_STREET 12:00am "" $'Marked no more\n'
keep street-grey.jpg
run_kadrex "$P"
visit 1; key q; waitout '^Edits to file garden\.jpg NOT SAVED\.$'
end_run
check "run 5: q in the window ends the run" 1 "$(grep -c '^EDITING IMAGE ' "$OUT")"
unchanged garden.jpg; unchanged tower.jpg; unchanged street-grey.jpg
check "run 5: web list written after q" "path: ..|$P/garden.jpg|$P/tower.jpg|$P/street-grey.jpg" "$(weblist_tail 4)"

# --- run 6: no display at all: every picture goes to the caption prompt ------------------
printf 'No display\n\n\n\n' | env -u DISPLAY "$KADREX_BIN" "$P" >"$T/nodisplay.out" 2>/dev/null
check "no display: exit status" 0 "$?"
check "no display: three prompts" 3 "$(grep -c '^ENTER A NEW CAPTION' "$T/nodisplay.out")"
check "no display: no window" "" "$(xdotool search --onlyvisible --name "$XL_EDIT_TITLE_RE" 2>/dev/null)"
stored garden.jpg $T_GARDEN 2:05pm $'Crop: 100 100 20 10\n' $'No display\n'

finish
