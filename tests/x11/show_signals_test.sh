#!/bin/bash
# kadrex-show gives the screen saver back whatever signal ends it: for each catchable signal
# that ends a program by default, the show is started (the screen saver's timeout reads 0
# while it runs), the signal is sent, and once the show has ended the timeout reads as it did
# before; INT and TERM end it with 0 as q does, the others with 128 + the signal's number.
# Standard output closed under a running show (a pipe whose reader left) ends it the same way.
source "$(dirname "$0")/xlib.sh"
xl_limit 200 "$@"
source "$(dirname "$0")/show_lib.sh"
start_x "${1:-none}"

solid red '#ff0000' '2011-01-01 10:00'
solid green '#00ff00' '2011-01-02 10:00'
xset s 600 120
saver_timeout() { xset q | sed -n 's/^ *timeout: *\([0-9]*\).*/\1/p'; }
timeout_is() { [ "$(saver_timeout)" = "$1" ]; }
check "the screen saver's timeout before any show" 600 "$(saver_timeout)"

for case in HUP:129 INT:0 QUIT:131 TERM:0 USR1:138 USR2:140 ALRM:142 PIPE:141; do
  sig=${case%%:*} status=${case#*:}
  : >"$OUT"
  start_show --interval 30 --fade 0 "$P"
  waitshown red
  poll 250 timeout_is 0 || die "$sig: the screen saver is still on while the show runs"
  check "$sig: the screen saver off while the show runs" 0 "$(saver_timeout)"
  kill -s "$sig" "$PROG_PID"
  poll 250 xl_gone || die "$sig: the show did not end"
  wait "$PROG_PID"
  check "$sig: exit status" "$status" "$?"
  check "$sig: the screen saver's timeout given back" 600 "$(saver_timeout)"
  check "$sig: nothing on standard error" "" "$(cat "$ERR")"
done

# A reader that leaves: the next line the show writes meets a closed pipe.
"$SHOW_BIN" -v --interval 0.2 --fade 0 "$P" 2>"$ERR" | head -1 >"$T/first"
statuses=${PIPESTATUS[*]}
check "closed standard output: the show ends as SIGPIPE ends it" "141 0" "$statuses"
check "closed standard output: the reader had its line" 1 "$(grep -c '^Showing 1 of 2' "$T/first")"
check "closed standard output: the screen saver's timeout given back" 600 "$(saver_timeout)"
finish
