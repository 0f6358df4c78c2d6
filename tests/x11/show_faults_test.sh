#!/bin/bash
# kadrex-show against what a frame meets unattended: comments other programs wrote are no
# captions (also with --pair), a named pipe among the pictures never stops the show, a thin or
# empty crop shows what the export writes, quitting while Ghostscript renders a page leaves no
# private folder behind, names are escaped on a terminal, and a wrong number, a --start beyond
# the last picture or a name that stands for nothing is said on standard error with its status.
source "$(dirname "$0")/xlib.sh"
xl_limit 150 "$@"
source "$(dirname "$0")/show_lib.sh"
: "${EXPORT_BIN:?EXPORT_BIN must name kadrex-export}"
start_x "${1:-none}"

# pic DIR NAME WxH COLOUR DATE [COMMENT]: a JPEG of one colour, dated DATE, with COMMENT as its
# first comment segment
pic() {
  local dir=$1 name=$2 size=$3 colour=$4 date=$5 comment=${6:-}
  mkdir -p "$dir"
  $CONVERT -size "$size" "xc:$colour" -quality 95 "$dir/$name.tmp.jpg"
  if [ -n "$comment" ]; then
    wrjpgcom -replace -comment "$comment" "$dir/$name.tmp.jpg" >"$dir/$name.jpg"
    rm -f "$dir/$name.tmp.jpg"
  else
    mv "$dir/$name.tmp.jpg" "$dir/$name.jpg"
  fi
  touch -d "$date" "$dir/$name.jpg"
}
shown_names() { grep -E '^Showing ' "$OUT" | sed -E 's/.*\/([^/ ]+)\.jpg.*/\1/' | xargs; }
stepshot() { xdotool key Right; waitshown "$1"; import -window root "$T/$1.png"; }

# ---- other programs' comments are no captions ----
C=$T/cap
pic "$C" plain 640x480 '#2040a0' '2011-01-01 10:00'
pic "$C" gimp 640x480 '#2040a0' '2011-01-02 10:00' 'Created with GIMP'
pic "$C" gd 640x480 '#2040a0' '2011-01-03 10:00' $'CREATOR: gd-jpeg v1.0 (using IJG JPEG v62), quality = 90\n'
pic "$C" apple 640x480 '#2040a0' '2011-01-04 10:00' 'AppleMark'
pic "$C" own 640x480 '#2040a0' '2011-01-05 10:00' $'Gamma: 1\nA caption of our own\n'
start_show --interval 30 --fade 0 "$C"
waitshown plain
import -window root "$T/plain.png"
focus
for n in gimp gd apple; do
  stepshot $n
  check "a comment of another program ($n) is no caption" 0 "$(diffpx plain $n)"
done
stepshot own
check "a caption of our own is drawn" 1 "$([ "$(diffpx plain own)" != 0 ] && echo 1 || echo 0)"
xdotool key q
wait_exit 0
# --pair: two portraits with foreign comments look as two without comments
pic "$T/pair" a 480x640 '#c02020' '2011-01-01 10:00' 'Created with GIMP'
pic "$T/pair" b 480x640 '#2020c0' '2011-01-02 10:00' $'CREATOR: gd-jpeg v1.0 (using IJG JPEG v80), quality = 75\n'
pic "$T/bare" a 480x640 '#c02020' '2011-01-01 10:00'
pic "$T/bare" b 480x640 '#2020c0' '2011-01-02 10:00'
for d in pair bare; do
  start_show --pair --interval 30 --fade 0 "$T/$d"
  waitout '^Showing 1 of 2: .*a.jpg \+ .*b.jpg'
  import -window root "$T/$d.png"
  kill -TERM "$PROG_PID"
  wait_exit 0
done
check "--pair: foreign comments are no captions" 0 "$(diffpx pair bare)"

# ---- a named pipe called *.jpg: passed over with one line, the show goes on ----
# (and a pipe in place of a picture's side file is never read)
pic "$T/fifo" 1 320x240 '#ff0000' '2011-01-01 10:00'
mkfifo "$T/fifo/1.txt" "$T/fifo/2.jpg"
touch -d '2011-01-02 10:00' "$T/fifo/2.jpg"
pic "$T/fifo" 3 320x240 '#0000ff' '2011-01-03 10:00'
for mode in --once "--once --pair"; do
  # shellcheck disable=SC2086
  start_show $mode --interval .3 --fade 0 "$T/fifo"
  wait_exit 0
  check "a pipe ($mode): every regular picture shown" "1 3" "$(shown_names)"
  check "a pipe ($mode): one line on standard error, naming it" "1 1" "$(wc -l <"$ERR") $(grep -c '2\.jpg.*not a regular file' "$ERR")"
done

# ---- thin and empty crops as the export makes them ----
# 1680 x 1050: blue above, green below, the bottom 16 rows red
K=$T/crop
mkdir -p "$K"
$CONVERT -size 1680x1050 xc:'#0000ff' -fill '#00ff00' -draw 'rectangle 0,525 1679,1049' \
  -fill '#ff0000' -draw 'rectangle 0,1034 1679,1049' -quality 95 "$T/crop.jpg"
crops=("strip:Crop: 1680 1 0 1049" "empty:Crop: 0 0 10 10" "outside:Crop: -50 -50 10 10")
d=1
for c in "${crops[@]}"; do
  wrjpgcom -replace -comment "${c#*:}"$'\n' "$T/crop.jpg" >"$K/${c%%:*}.jpg"
  touch -d "2011-01-0$d 10:00" "$K/${c%%:*}.jpg"; d=$((d + 1))
done
"$EXPORT_BIN" --png -o "$T/exported" "$K" >/dev/null || die "export failed"
# The export's size fitted into a 600 x 600 window, as "WxH" (the picture is decoded at 3/8 of
# its size there, where the last row once fell outside the smaller picture)
fitted() {
  identify -format '%w %h' "$1" | awk '{ s = 600 / $1; if (600 / $2 < s) s = 600 / $2
    w = int($1 * s + 0.5); h = int($2 * s + 0.5); if (w < 1) w = 1; if (h < 1) h = 1; printf "%dx%d", w, h }'
}
# The size of what is not black on a screenshot
drawn() { $CONVERT "$T/$1.png" -fuzz 15% -format '%@' info: | sed 's/+.*//'; }
start_show --window 600x600 --interval 30 --fade 0 --no-captions "$K"
waitshown strip
focus
for c in "${crops[@]}"; do
  n=${c%%:*}
  if [ "$n" != strip ]; then xdotool key Right; waitshown "$n"; fi
  shot "$n"
  check "${c#*:}: as exported ($(identify -format '%wx%h' "$T/exported/$n.png")), fitted" "$(fitted "$T/exported/$n.png")" "$(drawn "$n")"
done
check "the strip is the picture's last row" red "$(hue strip 300,299)"
check "an empty crop: the whole picture" "blue green" "$(hue outside 300,200) $(hue outside 300,400)"
xdotool key q
wait_exit 0

# ---- command lines and names ----
# Names with control characters, on a terminal: escaped in -v and "cannot read" lines
E=$T/esc
pic "$E" good 320x240 '#00ff00' '2011-01-01 10:00'
mv "$E/good.jpg" "$E/"$'\e[2J\e]0;owned\a.jpg'
printf 'not a picture' >"$E/"$'\e[31mbad.jpg'
script -qefc "'$SHOW_BIN' -v --once --interval .3 --fade 0 '$E'" /dev/null </dev/null >"$T/tty.out" 2>&1
check "on a terminal: the run ends with 0" 0 "$?"
check "on a terminal: no control character of a name reaches it" 0 "$(grep -c $'\e' "$T/tty.out")"
check "on a terminal: the names escaped" "1 1" \
  "$(grep '^Showing 1 of 2: ' "$T/tty.out" | grep -cF '\033[2J\033]0;owned\a.jpg') $(grep 'cannot read ' "$T/tty.out" | grep -cF '\033[31mbad.jpg')"

# Numbers are plain decimal numbers; --start no further than the last picture
for a in "--interval 0x10" "--interval inf" "--fade nan" "--start 0x2" "--caption-size 1e999" "--start 999999"; do
  # shellcheck disable=SC2086
  "$SHOW_BIN" $a "$T/fifo" >"$T/a.out" 2>"$T/a.err"
  check "'$a': status 2" 2 "$?"
  check "'$a': one line on standard error" "1 1" "$(wc -l <"$T/a.err") $(grep -c -e "${a%% *}" "$T/a.err")"
done
# Nothing named, or nothing there: said, status 1, no window
for a in "" "$T/nowhere" "$T/nowhere/*.jpg"; do
  "$SHOW_BIN" ${a:+"$a"} >"$T/a.out" 2>"$T/a.err"
  check "'${a#"$T"/}': status 1" 1 "$?"
  what=${a:-no pictures named}
  check "'${a#"$T"/}': said on standard error" "1 1" "$(wc -l <"$T/a.err") $(grep -cF -- "$what" "$T/a.err")"
done
# With --watch the show waits for pictures to come, and what is missing is still said
start_show --watch --interval .3 "$T/nowhere"
waitout '^No pictures to show$'
check "--watch, nothing there: said on standard error" 1 "$(grep -c 'nowhere: no such file or folder' "$ERR")"
focus; xdotool key q
wait_exit 0

# ---- quitting while Ghostscript renders a page: no private folder left ----
G=$T/gs
mkdir -p "$G/tmp"
printf '%%!PS\n{} loop\n' >"$G/loop.ps"
has_private() { [ -n "$(ls -A "$G/tmp")" ]; }
for how in key TERM; do
  TMPDIR=$G/tmp TEMP= TMP= start_show --interval 30 --fade 0 "$G/loop.ps"
  poll 500 has_private || die "Ghostscript did not start"
  if [ "$how" = key ]; then focus; xdotool key q; else kill -TERM "$PROG_PID"; fi
  wait_exit 0
  check "quit by $how during a page: the private folder is gone" "" "$(ls -A "$G/tmp")"
  check "quit by $how during a page: nothing said" 0 "$(wc -l <"$ERR")"
done
finish
