#!/bin/bash
# Remakes the README's pictures (docs/screenshots/*.png) from the sample pictures, under a
# private Xvfb with openbox, driving the programs with xdotool as the window tests do:
#   bash scripts/screenshots.sh [BUILD]        (BUILD: the build folder, default build/)
# Each picture is a PNG of at most about 100 KB, made smaller (fewer colours, then a smaller
# size) when it would be larger. Each shot is one line at the end of this script; the helpers
# take a window by its title (window_shot), the whole screen (screen_shot), a picture a program
# wrote (picture_shot), a program's window or full screen once it shows (program_shot) or a
# web page in headless chromium (page_shot).
source "$(dirname "$0")/../tests/x11/xlib.sh"
xl_limit 180 "$@"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd) || die "no build folder"
SHOTS=$ROOT/docs/screenshots
MAX_BYTES=102400
for p in kadrex kadrex-export kadrex-show kadrex-album; do [ -x "$BUILD/$p" ] || die "$BUILD/$p is not built"; done
mkdir -p "$SHOTS"
cp "$ROOT"/samples/*.jpg "$T"/

# Writes picture $1 (any format ImageMagick reads) as docs/screenshots/$2.png within the limit.
keep() {
  local src=$1 out=$SHOTS/$2.png scale=100
  $CONVERT "$src" -strip -define png:compression-level=9 "$out"
  if [ "$(stat -c %s "$out")" -gt $MAX_BYTES ]; then
    $CONVERT "$src" -strip +dither -colors 256 -define png:compression-level=9 "$out"
  fi
  while [ "$(stat -c %s "$out")" -gt $MAX_BYTES ] && [ $scale -gt 30 ]; do
    scale=$((scale - 10))
    $CONVERT "$src" -strip -resize "$scale%" +dither -colors 256 -define png:compression-level=9 "$out"
  done
  echo "$out: $(identify -format '%w x %h' "$out"), $(stat -c %s "$out") bytes"
}
# A window with its frame and title bar, as openbox draws it.
window_shot() { import -frame -window "${2:-$W}" "$T/$1.png" 2>>"$T/im.log" || die "import failed"; keep "$T/$1.png" "$1"; }
screen_shot() { import -window root "$T/$1.png" 2>>"$T/im.log" || die "import failed"; keep "$T/$1.png" "$1"; }
picture_shot() { [ -s "$2" ] || die "no picture $2"; keep "$2" "$1"; }
# program_shot NAME window|screen TITLE_REGEX COMMAND...: starts the program, waits for its
# window and a second for it to draw, takes the shot and ends the program.
program_shot() {
  local name=$1 what=$2 title=$3; shift 3
  "$@" </dev/null >"$T/$name.log" 2>&1 &
  local pid=$!
  XL_PIDS+=($pid)
  findwin "$title"
  park; sleep 1
  if [ "$what" = screen ]; then screen_shot "$name"; else window_shot "$name"; fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
}
# page_shot NAME FILE [WIDTHxHEIGHT]: a page opened from disk, as headless chromium shows it.
page_shot() {
  command -v chromium >/dev/null || die "chromium is not installed"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="${3:-1200,800}" \
    --screenshot="$T/$1.png" "file://$(realpath "$2")" >>"$T/chromium.log" 2>&1 || die "chromium failed"
  keep "$T/$1.png" "$1"
}

# The edit window on garden.jpg: gamma up once, a selection being dragged; the title shows
# the values and the selection. Then the crop is applied and a caption stored, for the export.
edit_window() {
  start_prog "$BUILD/kadrex" "$T/garden.jpg" -maxdim 480
  findwin '^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'
  focus
  xdotool key j
  epark
  # Each step of the drag seen by the window before the next (see tests/x11/xlib.sh).
  epress 70 60; edrag 200 150; edrag 400 320
  poll 100 title_is 'g=1.1, c=1, r=0, 330x260+70+60' || die "title: $(wm_name)"
  window_shot edit-window
  erelease
  xdotool key x a
  waitout 'ENTER A NEW CAPTION'
  say "The garden in the late sun"
  say ""
  waitout 'SAVED'
  waitout 'All done'
  wait "$PROG_PID"
}
title_is() { [ "$(wm_name)" = "$1" ]; }

# What kadrex-export makes of it: cropped, brighter, with the caption drawn in.
exported() {
  "$BUILD/kadrex-export" --png --caption-size 18 -o "$T/export" "$T/garden.jpg" >"$T/export.log" ||
    die "kadrex-export failed: $(cat "$T/export.log")"
  picture_shot exported "$T/export/garden.png"
}

# A screen of 800 x 600, so that the full-screen show enlarges the small sample photos less.
XL_SCREEN=${XL_SCREEN:-800x600x24}
start_x openbox
edit_window
exported
# kadrex-show full screen on the pictures just edited (the garden with its crop and caption),
# with its date; then the album's index page made from them.
program_shot show screen '^kadrex-show$' "$BUILD/kadrex-show" --fade 0 --date "$T/garden.jpg" "$T/tower.jpg"
"$BUILD/kadrex-album" -o "$T/album" "$T/garden.jpg" "$T/tower.jpg" "$T/street-grey.jpg" >"$T/album.log" 2>&1 ||
  die "kadrex-album failed: $(cat "$T/album.log")"
page_shot album "$T/album/index.html" 1200,700
