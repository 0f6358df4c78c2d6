#!/bin/bash
# Runs one command against a private Xvfb (and optionally openbox), then tears it all down.
#   usage: xvfb-run-test.sh [none|openbox] COMMAND [ARGS...]
# The command gets DISPLAY; its exit status is the script's. Bounded by XL_LIMIT seconds
# (default 300) for the whole group. Meant for test programs that need a display but drive
# themselves (a GoogleTest program that opens windows, say); scripted end-to-end tests
# source xlib.sh directly instead (see window_test.sh).
source "$(dirname "$0")/xlib.sh"
xl_limit "${XL_LIMIT:-300}" "$@"
case ${1:-} in none|openbox) wm=$1; shift ;; *) wm=none ;; esac
[ $# -gt 0 ] || die "usage: xvfb-run-test.sh [none|openbox] COMMAND [ARGS...]"
start_x "$wm" >&2
"$@" &
cmd=$!
XL_PIDS+=($cmd)
wait "$cmd"
