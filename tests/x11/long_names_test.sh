#!/bin/bash
# Pictures whose full names are 300 bytes (deep folders made here) in all four programs: kadrex
# editing them in its window under a private Xvfb, kadrex-show showing them, kadrex-export and
# kadrex-album writing them. Each program takes them named on the command line, by a wildcard,
# by their folder and in a list file; kadrex-album also from the web list kadrex wrote. A JPEG
# keeps its edits in its comment, a PNG in its side file (a name of 300 bytes as well).
#   usage: long_names_test.sh
#   env:   KADREX_BIN, SHOW_BIN, EXPORT_BIN, ALBUM_BIN (ctest sets them), XL_KEEP=dir
source "$(dirname "$0")/xlib.sh"
xl_limit 240 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${KADREX_BIN:?path of the built kadrex}" "${EXPORT_BIN:?path of kadrex-export}" "${ALBUM_BIN:?path of kadrex-album}"
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
export TZ=UTC HOME=$T/home TEMP=$T/temp
mkdir -p "$HOME/kadrex-web" "$TEMP"

# Two folders of 100 bytes' names below $T/long, then names filling the paths to 300 bytes.
D=$T/long/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})
mkdir -p "$D"
fill=$((300 - ${#D} - 1 - 4))
JNAME=$(printf 'j%.0s' $(seq "$fill")).jpg
PNAME=$(printf 'p%.0s' $(seq "$fill")).png
J=$D/$JNAME PN=$D/$PNAME SIDE=$D/${PNAME%.png}.txt
cp "$samples/garden.jpg" "$J"; cp "$samples/harbour.png" "$PN"
touch -d '2020-01-01 00:00:00' "$J"; touch -d '2020-01-02 00:00:00' "$PN"
check "the JPEG's full name is 300 bytes" 300 "${#J}"
check "the PNG's full name is 300 bytes" 300 "${#PN}"
printf '%s\n%s\n' "$J" "$PN" >"$T/list.txt"

# The four forms: NAME|ARGUMENT|the pictures kadrex takes|those the other programs take (a
# folder gives kadrex its *.jpg files, the others every picture format).
forms=(
  "command line|$J $PN|2|2"
  "wildcard|$D/*.??g|2|2"
  "folder|$D|1|2"
  "list file|$T/list.txt|2|2"
)
arg_of() { local a; IFS='|' read -r _ a _ _ <<<"$1"; echo "$a"; }
field() { local f; IFS='|' read -r -a f <<<"$1"; echo "${f[$2]}"; }

# --- kadrex: each picture's window, "n" saves its edits ------------------------------------
start_x none
for form in "${forms[@]}"; do
  how=$(field "$form" 0) n=$(field "$form" 2)
  : >"$OUT"; XL_PREV=none
  if [ "$how" = "command line" ]; then start_prog "$KADREX_BIN" "$J" "$PN"
  else start_prog "$KADREX_BIN" "$(arg_of "$form")"; fi
  for i in $(seq "$n"); do xl_visit "$i"; park; focus || die "could not focus"; xdotool key n
    poll 250 atleast "$i" '^Edits to file .* SAVED\.$' || die "$how: picture $i not saved"; done
  waitout '^All done\.$'; exec 4>&-; wait_exit 0; rm -f "$T/in"
  check "kadrex, $how: the pictures visited" "$n" "$(grep -c '^EDITING IMAGE ' "$OUT")"
  check "kadrex, $how: the JPEG named whole" 1 "$(grep -cF "File: $JNAME, " "$OUT")"
  check "kadrex, $how: nothing passed over" 0 "$(grep -c 'too long\|not a regular\|Error' "$OUT")"
done
check "kadrex: the JPEG's edits in its comment" 1 "$(rdjpgcom "$J" | grep -c '^FileTime: ')"
check "kadrex: the PNG's edits in its side file" 1 "$(grep -c '^FileTime: ' "$SIDE")"
check "kadrex: the web list names both whole" 1 "$(tail -n 2 "$HOME/kadrex-web/weblist.txt" | paste -sd'|' | grep -cxF "$J|$PN")"

# --- kadrex-show: the first picture shown, then the next, by their full names ----------------
for form in "${forms[@]}"; do
  how=$(field "$form" 0) n=$(field "$form" 3)
  if [ "$how" = "command line" ]; then start_show --interval 3600 --fade 0 "$J" "$PN"
  else start_show --interval 3600 --fade 0 "$(arg_of "$form")"; fi
  poll 300 grep -qF "Showing 1 of $n: $J (" "$OUT" || die "show, $how: the JPEG not shown by its full name"
  focus; xdotool key Right
  poll 300 grep -qF "Showing 2 of $n: $PN (" "$OUT" || die "show, $how: the PNG not shown by its full name"
  focus; xdotool key q
  wait_exit 0
  check "kadrex-show, $how: both shown" 2 "$(grep -c '^Showing ' "$OUT")"
  check "kadrex-show, $how: nothing passed over" "" "$(cat "$ERR")"
done

# --- kadrex-export and kadrex-album --------------------------------------------------------
for form in "${forms[@]}"; do
  how=$(field "$form" 0) n=$(field "$form" 3) out=$T/export-${form%%|*} album=$T/album-${form%%|*}
  out=${out// /-} album=${album// /-}
  if [ "$how" = "command line" ]; then args=("$J" "$PN"); else args=("$(arg_of "$form")"); fi
  "$EXPORT_BIN" -o "$out" "${args[@]}" >"$T/e.out" 2>&1
  check "kadrex-export, $how: status" 0 "$?"
  check "kadrex-export, $how: written" "Written: $n, left out: 0, failed: 0." "$(tail -1 "$T/e.out")"
  check "kadrex-export, $how: the files" "${JNAME}|${PNAME%.png}.jpg" "$(cd "$out" && ls | paste -sd'|')"
  "$ALBUM_BIN" -o "$album" "${args[@]}" >"$T/a.out" 2>&1
  check "kadrex-album, $how: status" 0 "$?"
  check "kadrex-album, $how: made" 1 "$(grep -c "^Album .*: $n pictures ($n made, 0 unchanged), 0 left out (ignore), 0 failed;" "$T/a.out")"
  check "kadrex-album, $how: the JPEG by its full name" 1 "$(grep -cF "Picture 1 of $n: $J: made" "$T/a.out")"
done
# Without names: the web list kadrex wrote, its paths 300 bytes long.
"$ALBUM_BIN" -o "$T/album-weblist" >"$T/a.out" 2>&1
check "kadrex-album, web list: status" 0 "$?"
check "kadrex-album, web list: made" 1 "$(grep -c '^Album .*: 2 pictures (2 made, 0 unchanged), 0 left out (ignore), 0 failed;' "$T/a.out")"
finish
