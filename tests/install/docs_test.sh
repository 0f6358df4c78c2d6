#!/bin/bash
# The manual pages and bash completions the build made, for every installed program:
#   docs_test.sh BUILD [PROGRAM...]     (default: every program the build made a completion for)
# - each page passes mandoc -Tlint without a message, lexgrog reads its NAME line, man -l
#   formats it without a warning, and it has the usual sections (KEYS for the programs with keys: kadrex and kadrex-show);
# - the options a program's --help lists are the options its page lists, and its completion
#   offers exactly those; a value after -o is completed with folder names only.
set -u
BUILD=$(cd "$1" && pwd); shift
[ $# -gt 0 ] || set -- $(ls "$BUILD/completions")
PASS=0 FAIL=0
check() {
  if [ "$2" = "$3" ]; then PASS=$((PASS + 1)); echo "ok   $1"
  else FAIL=$((FAIL + 1)); echo "FAIL $1:"; echo "  expected: $2"; echo "  got:      $3"; fi
}
T=$(mktemp -d "${TMPDIR:-/tmp}/docs.XXXXXX")
trap 'rm -rf "$T"' EXIT
SRC=$(cd "$(dirname "$0")/../.." && pwd)

# The option names of a page's OPTIONS section, sorted: the bold words of its term lines in the
# roff (a placeholder such as -<n>, a dash in bold and n in italics, is no name).
page_options() {
  awk '/^\.SH /{ o = ($0 == ".SH OPTIONS"); next } o && /^\\fB-/' "$1" |
    grep -oE '\\fB--?[A-Za-z][-A-Za-z0-9]*\\fR' | sed 's/^\\fB//; s/\\fR$//' | sort -u
}
# The options a --help text lists: the option column of its lines that start with a dash.
help_options() { sed -n 's/^ \{2,\}\(-[^ ,]*\(, -[^ ,]*\)\{0,1\}\).*/\1/p' | tr ',' '\n' | tr -d ' ' | sort -u; }
# What the completion offers for the words given, one a line, sorted.
complete_words() {
  local program=$1; shift
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1/completions/$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_LINE=${COMP_LINE// = /=}; COMP_POINT=${#COMP_LINE}
    fn=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]:-}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$BUILD" "$program" "$program" "$@" | sort -u
}

for program; do
  page=$BUILD/man/$program.1
  [ -f "$page" ] || { check "$program: manual page built" yes no; continue; }
  check "$program: mandoc -Tlint" "" "$(mandoc -Tlint "$page" 2>&1)"
  check "$program: lexgrog" "$page: \"$program - " "$(lexgrog "$page" 2>&1 | grep -o "^.*\"$program - ")"
  check "$program: man -l warnings" "" "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  check "$program: gzip form" "" "$(zcat "$page.gz" | cmp - "$page" 2>&1)"
  sections="NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT EXIT_STATUS EXAMPLES SEE_ALSO"
  case "$program" in kadrex|kadrex-show) true ;; *) false ;; esac && sections="NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT EXIT_STATUS EXAMPLES SEE_ALSO"
  check "$program: sections" "$sections" "$(grep '^\.SH ' "$page" | sed 's/^\.SH //; s/"//g; s/ /_/g' | tr '\n' ' ' | sed 's/ $//')"

  options=$(page_options "$page" | tr '\n' ' ')
  check "$program: the page lists options" yes "$([ -n "$options" ] && echo yes || echo no)"
  if grep -q -- '--help' <<<"$options"; then
    check "$program: --help lists the page's options" "$options" \
      "$("$BUILD/$program" --help </dev/null | help_options | tr '\n' ' ')"
  fi
  check "$program: completion offers the page's options" "$options" "$(complete_words "$program" - | tr '\n' ' ')"
done

# Values: a folder after -o, nothing after a number option, files otherwise.
mkdir -p "$T/work/album" && touch "$T/work/a.jpg"
cd "$T/work"
check "kadrex-export -o completes folders" "album" "$(complete_words kadrex-export -o '')"
check "kadrex-export --maxdim= completes nothing" "" "$(complete_words kadrex-export --maxdim = '')"
check "kadrex-export names complete files" "a.jpg album" "$(complete_words kadrex-export -o out '' | tr '\n' ' ' | sed 's/ $//')"
check "kadrex -max completes -maxdim" "-maxdim" "$(complete_words kadrex -max)"

echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ] && [ "$PASS" -gt 0 ]
