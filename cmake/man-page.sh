#!/bin/sh
# Turns a manual page written for scdoc into roff: man-page.sh PAGE.scd OUT.1 (also writes
# OUT.1.gz, the form that is installed). scdoc opens every section and ends every indented
# block with a paragraph mark. The mark that ends a block is moved after the block's end, and
# the marks with nothing to start (right after a heading, or right before a heading or another
# mark) are dropped, so that mandoc -Tlint finds nothing to warn of; the page reads the same.
set -eu
in=$1 out=$2
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(stat -c %Y "$in")}
export SOURCE_DATE_EPOCH
scdoc <"$in" | awk '
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      # The mark that ends an indented block goes after the block, where it parts it from the next.
      if (line[i] == ".P" && line[i + 1] == ".RE") { line[i] = ".RE"; line[i + 1] = ".P" }
      if (line[i] == ".P" && (line[i - 1] ~ /^\.SH / || i == NR || line[i + 1] ~ /^\.(SH |RE$|P$)/)) continue
      print line[i]
    }
  }' >"$out.tmp"
mv "$out.tmp" "$out"
gzip -9nc "$out" >"$out.gz.tmp"
mv "$out.gz.tmp" "$out.gz"
