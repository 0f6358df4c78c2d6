#!/bin/bash
# kadrex-show's schedule (--on) on a driven clock: KADREX_SHOW_CLOCK names a file holding the
# seconds since 1970 the program takes as now; each step writes it and waits for the program's
# -v line. Outside the ranges the screen is black and nothing is shown; at a range's start a
# picture shows; a key while dark wakes the screen for one interval; on the day daylight
# saving starts in Europe/Berlin the ranges keep to the wall clock; a clock set back darkens
# again; wrong --on values end with status 2 and one line.
source "$(dirname "$0")/xlib.sh"
xl_limit 150 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x "${1:-none}"
MID=640,512
export TZ=Europe/Berlin
export KADREX_SHOW_CLOCK=$T/clock

solid red '#ff0000' '2011-01-01 10:00'
solid blue '#0000ff' '2011-01-02 10:00'

at() { date -d "$1" +%s >"$T/clock.new"; mv "$T/clock.new" "$T/clock"; }
count() { grep -Ec -- "^$1\$" "$OUT"; }
# Waits for the nth line "Screen on" or "Screen off"
wait_screen() { poll 300 atleast "$2" "^Screen $1\$" || die "no ${2}th 'Screen $1' line"; }
centre() { import -window root "$T/s.png"; hue s $MID; }

# A weekday range: 2027-01-06 is a Wednesday.
at '2027-01-06 06:00'
start_show --interval 2 --fade 0 --no-captions --on 07:00-22:30 "$P"
wait_screen off 1
check "before the range: the screen is black" black "$(centre)"
check "before the range: nothing shown" 0 "$(count 'Showing .*')"
at '2027-01-06 07:00'
wait_screen on 1
waitout '^Showing '
check "at the range's start: a picture" red "$(centre)"
at '2027-01-06 22:31'
wait_screen off 2
check "after the range: the screen is black" black "$(centre)"
shown=$(count 'Showing .*')
focus; xdotool key Right
wait_screen on 2
poll 300 atleast $((shown + 1)) '^Showing ' || die "no picture after the key"
check "a key while dark: a picture" 1 "$(case "$(centre)" in red | blue) echo 1 ;; *) echo 0 ;; esac)"
wait_screen off 3
check "one interval later: black again" black "$(centre)"
focus; xdotool key q
wait_exit 0

# The day daylight saving starts (2027-03-28, a Sunday: 02:00 CET becomes 03:00 CEST): the
# range starts at 09:00 on the wall clock, not an hour later or earlier.
: >"$OUT"
at '2027-03-27 23:30 CET'
start_show --interval 2 --fade 0 --no-captions --on 'Mo-Fr 07:00-08:00' --on 'Sa-Su 09:00-23:00' "$P"
wait_screen off 1
at '2027-03-28 09:00 CEST'
wait_screen on 1
waitout '^Showing '
check "summer time day, 09:00: on" 1 "$(count 'Screen on')"
at '2027-03-28 08:59 CEST'   # the clock set back
wait_screen off 2
check "clock set back to 08:59: black" black "$(centre)"
at '2027-03-28 22:59 CEST'
wait_screen on 2
at '2027-03-28 23:00 CEST'
wait_screen off 3
# Monday morning, CEST: the weekday range
at '2027-03-29 07:00 CEST'
wait_screen on 3
focus; xdotool key q
wait_exit 0

# Wrong values
for bad in 7-22 07:00 25:00-26:00 '07:00-07:00' 'Xy 07:00-08:00' 'Mo-Fr' '07:00-22:30,' '7:0-8:00'; do
  "$SHOW_BIN" --on "$bad" "$P" >"$T/o" 2>"$T/e"
  check "--on '$bad': status 2" 2 "$?"
  check "--on '$bad': one line" 1 "$(wc -l <"$T/e")"
done
finish
