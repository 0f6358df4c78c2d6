# xlib.sh: a small bash library for end-to-end tests of X11 programs under a private Xvfb.
#
# A test script sources it, bounds itself, starts a server (and maybe a window manager),
# starts the program under test with its standard input on a fifo, and then types lines,
# finds windows, moves the pointer, presses keys, takes screenshots and checks what it sees:
#
#   #!/bin/bash
#   source "$(dirname "$0")/xlib.sh"
#   xl_limit 90 "$@"                  # re-runs this script under `timeout` (whole group)
#   start_x openbox                   # or none; exports DISPLAY (its own display number)
#   start_prog "$XWIN_DRIVER"         # stdin from a fifo (say), stdout in $OUT, stderr in $ERR
#   say "open My Title"; findwin_exact "My Title"; park
#   shot plain; check "corner" "255,0,64" "$(px plain 640,0)"
#   focus; xdotool key Return; waitout 'key: 13'
#   xdelete "$W"; waitout destroyed
#   say quit; waitout bye; wait_exit 0
#   finish                            # prints the tally; exit status 0 only when all passed
#
# Functions (every wait is a poll, 20 ms apart, bounded by its count and by at least XL_WAIT
# seconds, default 30: a bound only a hang reaches, however busy the machine):
#   xl_limit SECONDS "$@"   run the rest of the script under timeout -k 3 SECONDS
#   start_x [none|openbox]  Xvfb -displayfd (1280x1024x24), then openbox if asked
#   stop_x                  ends the server (and window manager) start_x started, so that
#                           start_x can start another of another kind
#   start_prog CMD ARGS...  the program under test; PROG_PID, OUT, ERR; say TEXT writes a line
#   start_bg CMD ARGS...    any other process to be killed at the end
#   poll N CMD ARGS...      run CMD up to N times until it succeeds (use functions that re-read
#                           files: an argument like "$(cat f)" is expanded only once)
#   waitout REGEX [N]       wait until a line of $OUT matches (grep -E); dies when it does not
#   atleast N REGEX         $OUT has at least N matching lines
#   lastout REGEX           the last matching line of $OUT
#   findwin REGEX           wait for a visible window whose title matches; its id in W
#   findwin_exact TITLE     the same for exactly this title (regex characters escaped)
#   nowin REGEX             no visible window with such a title (poll it for a window to go)
#   focus [ID]              give the window the keyboard focus (with or without a WM)
#   park [X Y]              move the pointer to the screen's bottom right corner (or to X Y)
#   geom [ID]               "X Y W H": client origin on the root and client size (xwininfo)
#   shot NAME [ID]          screenshot of the client area into $T/NAME.png
#   px NAME X,Y ...         "R,G,B" of each point of the screenshot, blank separated
#   diffpx A B              the number of pixels in which screenshots A and B differ
#   wm_name [ID], net_wm_name [ID], wm_class [ID]   the title and class properties
#   xdelete [ID]            send WM_DELETE_WINDOW (needs XDELETE_BIN, built from xdelete.c)
#   close_button [ID]       click openbox's close button (found from _NET_FRAME_EXTENTS)
#   wait_exit STATUS        the program ends with this exit status (checked)
#   check NAME EXPECTED ACTUAL   one check, counted; finish prints the tally
#   die MESSAGE             fatal: prints the program's output and stops the script
#   ms                      milliseconds since the script started
#   epoint X Y / epress X Y / edrag X Y / erelease / epark [X Y]   the edit window's pointer steps
#                           (client coordinates of W), each waiting until its title shows that
#                           the window has sampled the step
# Environment: XL_KEEP=dir keeps screenshots and logs there; XL_SCREEN=WxHxD; XL_MONITORS=
# "WxH+X+Y ..." divides the screen into these monitors (RandR monitors, which the server also
# lists through Xinerama, in this order) before the window manager starts.
# Timing lessons: the program samples the pointer every 30 ms, so a press, a move and a
# release must each be seen by it before the next step: wait for the sign of each (a line of
# output, the title); keys arrive as events, in order, and need no wait; `xdotool mousemove --sync` hangs when the pointer is already there (park does not
# use --sync); a program must flush its standard output after each line a test waits for.

set -u
CONVERT=/usr/bin/convert
COMPARE=/usr/bin/compare
XL_T0=$(date +%s%N)
T=$(mktemp -d "${TMPDIR:-/tmp}/xl.XXXXXX")
XL_PIDS=()
XL_X_PIDS=()
XL_PASSES=0
XL_FAILS=0
XL_WM=none
W=
OUT=$T/out
ERR=$T/err

xl_cleanup() {
  exec 4>&- 2>/dev/null
  local p
  for p in "${XL_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  # (Plain files only: a fifo would hold cp up for good.)
  if [ -n "${XL_KEEP:-}" ]; then mkdir -p "$XL_KEEP" && find "$T" -maxdepth 1 -type f -exec cp {} "$XL_KEEP"/ + 2>/dev/null; fi
  rm -rf "$T"
}
trap xl_cleanup EXIT
trap 'echo "xlib: killed (time limit?)" >&2; exit 124' TERM INT

xl_limit() {
  local limit=$1; shift
  if [ -z "${XL_TIMED:-}" ]; then
    rm -rf "$T"; trap - EXIT
    XL_TIMED=1 exec timeout -k 3 "$limit" bash "$0" "$@"
  fi
}

ms() { echo $(( ($(date +%s%N) - XL_T0) / 1000000 )); }
die() {
  echo "FATAL [$(ms) ms]: $*" >&2
  [ -s "$OUT" ] && sed 's/^/  out| /' "$OUT" | tail -40 >&2
  [ -s "$ERR" ] && sed 's/^/  err| /' "$ERR" | tail -20 >&2
  exit 1
}
check() {
  if [ "$2" = "$3" ]; then XL_PASSES=$((XL_PASSES + 1)); echo "ok   $1"
  else XL_FAILS=$((XL_FAILS + 1)); echo "FAIL $1: expected '$2', got '$3'"; fi
}
finish() {
  echo "$XL_PASSES passed, $XL_FAILS failed   (wm=$XL_WM, $(ms) ms)"
  [ "$XL_FAILS" -eq 0 ] && [ "$XL_PASSES" -gt 0 ]
  exit $?
}
XL_WAIT=${XL_WAIT:-30}
poll() {
  local n=$1 t0=$SECONDS; shift
  until "$@"; do
    n=$((n - 1)); [ "$n" -le 0 ] && [ $((SECONDS - t0)) -ge "$XL_WAIT" ] && return 1
    sleep 0.02
  done
}

start_bg() { "$@" & XL_PIDS+=($!); }

start_x() {
  XL_WM=${1:-none}
  command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/install-deps.sh)"
  # XL_NO_SHM set: a server without MIT-SHM, as a remote display is to its clients.
  local no_shm=()
  [ -n "${XL_NO_SHM:-}" ] && no_shm=(-extension MIT-SHM)
  rm -f "$T/dpy"
  Xvfb -displayfd 5 -screen 0 "${XL_SCREEN:-1280x1024x24}" -nolisten tcp -noreset "${no_shm[@]}" 5>"$T/dpy" 2>"$T/xvfb.log" &
  XL_PIDS+=($!)
  XL_X_PIDS=($!)
  # -displayfd: the number is written once the server accepts clients
  poll 500 test -s "$T/dpy" || die "Xvfb did not start: $(tail -3 "$T/xvfb.log")"
  export DISPLAY=:$(head -1 "$T/dpy")
  # Monitors: the first takes the server's own output, so that no monitor covers the others.
  local m i=0 output=screen
  for m in ${XL_MONITORS:-}; do
    [[ $m =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || die "start_x: monitor '$m' is not WxH+X+Y"
    xrandr --setmonitor "xl$i" "${BASH_REMATCH[1]}/1x${BASH_REMATCH[2]}/1+${BASH_REMATCH[3]}+${BASH_REMATCH[4]}" \
      "$output" >/dev/null || die "xrandr --setmonitor $m failed"
    i=$((i + 1)); output=none
  done
  case $XL_WM in
    none) ;;
    openbox)
      # --startup runs once openbox is really managing; _NET_SUPPORTING_WM_CHECK is too early
      rm -f "$T/wm.ready"
      openbox --sm-disable --startup "touch $T/wm.ready" >"$T/wm.log" 2>&1 &
      XL_PIDS+=($!)
      XL_X_PIDS+=($!)
      poll 500 test -e "$T/wm.ready" || die "openbox did not start" ;;
    *) die "start_x: unknown window manager '$XL_WM'" ;;
  esac
  echo "# display $DISPLAY, wm=$XL_WM ready at $(ms) ms"
}

# (Waited for: the server ends at once on TERM, and the script's time limit bounds the rest.)
stop_x() {
  local p
  for p in "${XL_X_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${XL_X_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  XL_X_PIDS=()
}

start_prog() {
  mkfifo "$T/in"
  "$@" <"$T/in" >"$OUT" 2>"$ERR" &
  PROG_PID=$!
  XL_PIDS+=($PROG_PID)
  exec 4>"$T/in"   # held open, so the program sees no end of input between lines
}
say() { echo "$*" >&4; }

waitout() { poll "${2:-250}" grep -Eq -- "$1" "$OUT" || die "no line matching '$1' on stdout"; }
atleast() { [ "$(grep -Ec -- "$2" "$OUT")" -ge "$1" ]; }
lastout() { grep -E -- "$1" "$OUT" | tail -1; }

xl_findwin_once() { W=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -1); [ -n "$W" ]; }
findwin() { poll 250 xl_findwin_once "$1" || die "no window with a title matching '$1'"; }
xl_regex_quote() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|\\]/\\&/g'; }
findwin_exact() { findwin "^$(xl_regex_quote "$1")\$"; }
nowin() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }

focus() {
  if [ "$XL_WM" = none ]; then xdotool windowfocus --sync "${1:-$W}"
  else xdotool windowactivate --sync "${1:-$W}"; fi
}
park() { xdotool mousemove "${1:-1279}" "${2:-1023}"; }

geom() {
  xwininfo -id "${1:-$W}" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x" "y" "w" "h}'
}
shot() { import -window "${2:-$W}" "$T/$1.png" 2>>"$T/im.log" || die "import failed: $(tail -2 "$T/im.log")"; }
px() {
  local f=$1 fmt= p; shift
  for p; do fmt+="%[fx:int(255*p{$p}.r+.5)],%[fx:int(255*p{$p}.g+.5)],%[fx:int(255*p{$p}.b+.5)] "; done
  $CONVERT "$T/$f.png" -format "${fmt% }" info:
}
diffpx() { $COMPARE -metric AE "$T/$1.png" "$T/$2.png" null: 2>&1; }

xl_prop_text() { xprop -id "$1" "$2" 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }
wm_name() { xl_prop_text "${1:-$W}" WM_NAME; }
net_wm_name() { xl_prop_text "${1:-$W}" _NET_WM_NAME; }
wm_class() { xprop -id "${1:-$W}" WM_CLASS 2>/dev/null | sed -n 's/^[^=]*= //p'; }

xdelete() { "${XDELETE_BIN:?xdelete helper not built}" "${1:-$W}"; }
close_button() {
  local id=${1:-$W} l r top b x y cw _
  read -r l r top b <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS | cut -d= -f2 | tr -d ,)"
  read -r x y cw _ <<<"$(geom "$id")"
  xdotool mousemove $((x + cw + r - top / 2)) $((y - top / 2)) click 1
}

xl_gone() { local s; s=$(ps -o stat= -p "$PROG_PID" 2>/dev/null); [ -z "$s" ] || [ "${s:0:1}" = Z ]; }
wait_exit() {
  poll 250 xl_gone || die "the program did not exit"
  wait "$PROG_PID"; check "exit status" "$1" "$?"
}

# --- the editing run ------------------------------------------------------------------------
# Copies of the samples garden, tower and street-grey in $P ($T/pics), the untouched ones in
# $T/orig; their file dates give the order garden, tower, street-grey (the copies in $T/orig
# keep those of tower and street-grey). HOME and TEMP are folders of the test's own.
xl_sample_pictures() {
  local samples f
  samples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../samples" && pwd)
  export TZ=UTC HOME=$T/home TEMP=$T/temp
  mkdir -p "$HOME/kadrex-web" "$TEMP" "$T/pics" "$T/orig"
  P=$T/pics
  for f in garden tower street-grey; do cp "$samples/$f.jpg" "$T/orig/$f.jpg"; cp "$samples/$f.jpg" "$P/$f.jpg"; done
  touch -d '2020-01-01 00:00:00' "$P/garden.jpg"
  touch -d '2020-01-02 00:00:00' "$P/tower.jpg"
  touch -d '2020-01-03 00:00:00' "$P/street-grey.jpg"
  for f in tower street-grey; do touch -r "$P/$f.jpg" "$T/orig/$f.jpg"; done
}

# xl_visit N: waits for the window of visit N (the N-th announcement), a window other than the
# last one; W is then that window.
XL_EDIT_TITLE_RE='^(Kadrex\.exe \(kadrex\.example\.org\)|g=.*)$'
XL_PREV=none
xl_visit() {
  poll 250 atleast "$1" '^EDITING IMAGE ' || die "visit $1 never announced"
  poll 250 xl_findwin_once "$XL_EDIT_TITLE_RE" "$XL_PREV" || die "no window for visit $1"
  XL_PREV=$W
}

# --- the edit window's pointer ----------------------------------------------------------------
# The edit window samples the pointer every 30 ms and its title shows what it saw:
# "g=G, c=C, r=R, WxH+X+Y", the selection while a drag goes on, else the selection's size and
# the pointer's place. Each step below moves the real pointer (client coordinates of W) and
# waits until the title shows the window has seen it, so no step can be lost in one sample.
xl_title_ends() { [[ "$(wm_name)" == *"$1" ]]; }
xl_title_not() { [ "$(wm_name)" != "$1" ]; }
XL_EX=0 XL_EY=0
epoint() {
  XL_EX=$1 XL_EY=$2
  xdotool mousemove --window "$W" -- "$1" "$2"
  poll 250 xl_title_ends "+$1+$2" || die "pointer at $1,$2 not seen (title '$(wm_name)')"
}
# The button pressed at X Y (inside the window): the drag's anchor, a selection of 0 x 0.
epress() {
  epoint "$1" "$2"
  xdotool mousedown 1
  poll 250 xl_title_ends "0x0+$1+$2" || die "press at $1,$2 not seen (title '$(wm_name)')"
}
# With the button held: the selection (or, for a held button, the pointer) changes.
edrag() {
  local before; before=$(wm_name)
  XL_EX=$1 XL_EY=$2
  xdotool mousemove --window "$W" -- "$1" "$2"
  poll 250 xl_title_not "$before" || die "drag to $1,$2 not seen (title '$(wm_name)')"
}
# The button released where the pointer is: the title follows the pointer again. (A drag that
# ended at the selection's own corner shows the same title before and after.)
erelease() {
  xdotool mouseup 1
  poll 250 xl_title_ends "+$XL_EX+$XL_EY" || die "release at $XL_EX,$XL_EY not seen (title '$(wm_name)')"
}
# The pointer parked in the screen's corner (or at X Y), outside the window, and seen there.
epark() {
  local x y _ px py
  read -r x y _ <<<"$(geom)"
  park "$@"
  read -r px py <<<"$(xdotool getmouselocation | sed 's/^x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/')"
  XL_EX=$((px - x)) XL_EY=$((py - y))
  poll 250 xl_title_ends "+$XL_EX+$XL_EY" || die "parked pointer not seen (title '$(wm_name)')"
}

# The pixels of program PID reach the server through shared memory: "yes" when a System V
# segment is mapped into it (MIT-SHM), else "no". Beside it, whether the server offers MIT-SHM.
xl_shm_mapped() { grep -q ' /SYSV' "/proc/$1/maps" && echo yes || echo no; }
xl_shm_offered() { xdpyinfo 2>/dev/null | grep -qw MIT-SHM && echo yes || echo no; }
