#!/bin/bash
# Checks xvfb-run-test.sh: the command runs with a working private display (and openbox
# when asked for), its exit status is the runner's, and the server is gone afterwards.
set -u
here=$(cd "$(dirname "$0")" && pwd)
fails=0
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; fails=$((fails + 1)); fi; }
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT

bash "$here/xvfb-run-test.sh" none bash -c 'echo "$DISPLAY" >"$1"; xdpyinfo >/dev/null' _ "$t/dpy"
check "command sees a working display" 0 $?
d=$(cat "$t/dpy")
check "display named" 1 "$([[ $d =~ ^:[0-9]+$ ]] && echo 1)"
check "server gone afterwards" "" "$(DISPLAY=$d timeout 10 xdpyinfo 2>/dev/null | head -1)"

bash "$here/xvfb-run-test.sh" openbox bash -c 'wmctrl -m | grep -q "^Name: Openbox"'
check "openbox running for the command" 0 $?

bash "$here/xvfb-run-test.sh" none bash -c 'exit 3'
check "exit status passed on" 3 $?

XL_LIMIT=3 bash "$here/xvfb-run-test.sh" none sleep 60 2>/dev/null
check "time limit ends a hanging command" 124 $?

[ "$fails" -eq 0 ]
