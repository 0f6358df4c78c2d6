# show_lib.sh: fixtures and checks shared by the kadrex-show tests (sourced after xlib.sh).
#
#   solid NAME COLOUR DATE [COMMENT]   a 640x480 JPEG of one colour in $P, dated DATE (touch -d),
#                                      with COMMENT as its first comment segment
#   start_show ARGS...                 kadrex-show -v ARGS on the display; its window in W
#   shown_count REGEX                  how many "Showing" lines name a matching path
#   rmse A B                           normalised root-mean-square difference of two images
#   ref_screen PNG W H OUT             PNG centred on a black W x H screen, as $T/OUT.png
: "${SHOW_BIN:?SHOW_BIN must name kadrex-show}"
P=$T/pics
mkdir -p "$P"

solid() {
  local name=$1 colour=$2 date=$3 comment=${4:-}
  $CONVERT -size 640x480 "xc:$colour" -quality 95 "$P/$name.tmp.jpg"
  if [ -n "$comment" ]; then
    wrjpgcom -replace -comment "$comment" "$P/$name.tmp.jpg" >"$P/$name.jpg"
    rm -f "$P/$name.tmp.jpg"
  else
    mv "$P/$name.tmp.jpg" "$P/$name.jpg"
  fi
  touch -d "$date" "$P/$name.jpg"
}

show_window() {
  W=$(xdotool search --onlyvisible --name '^kadrex-show$' 2>/dev/null | head -1)
  [ -n "$W" ]
}
start_show() {
  exec 4>&-
  rm -f "$T/in"
  start_prog "$SHOW_BIN" -v "$@"
  poll 500 show_window || die "no kadrex-show window"
}
shown_count() { grep -Ec -- "^Showing .*$1" "$OUT"; }
rmse() { $COMPARE -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'; }
# 1 when the first number is below the second
below() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 < b + 0) ? 1 : 0 }'; }
ref_screen() {
  $CONVERT -size "$2x$3" xc:black "$1" -gravity center -composite "$T/$4.png"
}
# The colour at a point of a screenshot, each channel rounded to a step of 64 (JPEG noise off)
coarse() {
  px "$1" "$2" | awk -F, '{ printf "%d,%d,%d", int(($1 + 32) / 64) * 64, int(($2 + 32) / 64) * 64, int(($3 + 32) / 64) * 64 }'
}
# The colour at a point of a screenshot by its channels: red, green, blue, yellow, black,
# white, or "mix" when a channel is neither high nor low (a blend, a band)
hue() {
  px "$1" "$2" | awk -F, '
    function level(v) { return v > 170 ? 1 : (v < 85 ? 0 : "m") }
    { k = level($1) level($2) level($3); n = "mix"
      if (k == "100") n = "red"; if (k == "010") n = "green"; if (k == "001") n = "blue"
      if (k == "110") n = "yellow"; if (k == "000") n = "black"; if (k == "111") n = "white"
      print n }'
}
# The name of the picture in the last "Showing" line
last_shown() { grep -E '^Showing ' "$OUT" | tail -1 | sed -E 's/^Showing [0-9]+ of [0-9]+: .*\/([^/ ]+)\.jpg.*/\1/'; }
shows() { [ "$(last_shown)" = "$1" ]; }
# Waits until the last picture shown is NAME
waitshown() { poll 300 shows "$1" || die "expected $1 to be shown, last: $(last_shown)"; }
lines_now() { grep -Ec '^Showing ' "$OUT"; }
more_lines_than() { [ "$(lines_now)" -gt "$1" ]; }
# A screenshot (root window, $T/FILE.png) taken while NAME is shown: the show is paused for it
# (the mark at the top does not reach the middle), and taken again when the show had moved on
# before the pause (a slow machine). The paused screen is on the display once "Paused" is out
# (the show waits for the server after each frame). The window must have the focus.
paused_lines() { grep -Ec '^(Paused|Resumed)$' "$OUT"; }
paused_more() { [ "$(paused_lines)" -gt "$1" ]; }
shot_of() {
  local i n
  for i in 1 2 3 4 5 6; do
    waitshown "$1"
    n=$(paused_lines); xdotool key p; poll 250 paused_more "$n" || die "no pause"
    if shows "$1"; then
      import -window root "$T/$2.png"
      n=$(paused_lines); xdotool key p; poll 250 paused_more "$n" || die "no resume"
      return 0
    fi
    n=$(paused_lines); xdotool key p; poll 250 paused_more "$n" || die "no resume"
  done
  die "no screenshot of $1 while it was shown"
}
