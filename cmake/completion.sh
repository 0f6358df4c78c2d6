#!/bin/sh
# Writes the bash completion of a program: completion.sh PROGRAM OUT [PAGE.scd]. The option
# names come from the OPTIONS section of the program's manual page, so the page is the one
# place they are written; an option shown with a value (*-o* _folder_) takes one, and a value
# named folder or dir is completed with folder names, others with nothing. Without a page the
# options are read from the program's --help when completing (bash-completion's _parse_help).
# Other words are completed with file names.
set -eu
program=$1 out=$2 page=${3:-}
fn=_$(printf %s "$program" | tr -c 'A-Za-z0-9_\n' _)_complete

options= values= folders=
if [ -n "$page" ]; then
  # The definition lines of the OPTIONS section: "*-h*, *--help*", "*--maxdim* _pixels_".
  terms=$(awk '/^# /{ in_options = ($0 == "# OPTIONS") ; next } in_options && /^\*-/' "$page")
  for t in $(printf '%s\n' "$terms" | sed 's/, /\n/g' | sed -n 's/^\*\(--\{0,1\}[A-Za-z][-A-Za-z0-9]*\)\*\( _\([A-Za-z]*\)_\)\{0,1\}.*$/\1:\3/p'); do
    name=${t%%:*} value=${t#*:}
    options="$options $name"
    case $value in
      "") ;;
      folder | dir | directory) folders="$folders|$name" ;;
      *) values="$values|$name" ;;
    esac
  done
fi
options=${options# } folders=${folders#|} values=${values#|}
[ -n "$options" ] && words="'$options'" || words='"$(_parse_help "$1")"'

{
  echo "# bash completion for $program (made by the build from its manual page)"
  echo "$fn()"
  echo "{"
  echo "    local cur prev words cword split"
  echo "    _init_completion -s || return"
  echo "    case \$prev in"
  [ -n "$folders" ] && echo "        $folders) _filedir -d; return ;;"
  [ -n "$values" ] && echo "        $values) return ;;"
  echo "    esac"
  echo "    \$split && return"
  echo "    if [[ \$cur == -* ]]; then"
  echo "        COMPREPLY=(\$(compgen -W $words -- \"\$cur\"))"
  echo "        [[ \${COMPREPLY-} == *= ]] && compopt -o nospace"
  echo "        return"
  echo "    fi"
  echo "    _filedir"
  echo "}"
  echo "complete -F $fn $program"
} >"$out.tmp"
mv "$out.tmp" "$out"
