#!/usr/bin/env bash
# kadrex-album making a dozen pictures (edits and captions in their comments) on four threads:
# it succeeds, ThreadSanitizer (in the build that has it) reports nothing, and the album is
# byte for byte the one a run on one thread makes (the store's record of file times aside).
# Usage: album_threads_test.sh KADREX_ALBUM
set -euo pipefail
album=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home/kadrex-web" "$tmp/pics"
colours=(red-blue green-navy orange-purple white-black cyan-magenta yellow-red)
for i in $(seq 1 12); do
  pic="$tmp/pics/p$i.jpg"
  convert -size $((300 + i * 20))x$((200 + i * 10)) "gradient:${colours[i % 6]}" -quality 90 "$pic"
  case $((i % 4)) in
    0) edits=$'Gamma: 1.2\nCrop: 200 150 10 5\n' ;;
    1) edits=$'Rotate: 90\nContrast: 1.3\n' ;;
    2) edits=$'Crop: 250 120 30 40\nRotate: 270\nGamma: 0.8\n' ;;
    *) edits='' ;;
  esac
  wrjpgcom -replace -comment "${edits}Caption of picture $i"$'\n'"second line" "$pic" >"$pic.new"
  mv "$pic.new" "$pic"
  touch -d "@$((1500000000 + i * 86400))" "$pic"
done

run() { # JOBS OUT
  local err="$tmp/err-$1"
  if ! HOME="$tmp/home" "$album" -j "$1" -o "$tmp/$2" "$tmp/pics" >"$tmp/out-$1" 2>"$err"; then
    echo "kadrex-album -j $1 failed:"; cat "$tmp/out-$1" "$err"; exit 1
  fi
  if grep -q 'ThreadSanitizer' "$err"; then
    echo "kadrex-album -j $1: ThreadSanitizer reported:"; cat "$err"; exit 1
  fi
  grep -q '12 pictures (12 made, 0 unchanged).*0 failed' "$tmp/out-$1" || { cat "$tmp/out-$1"; exit 1; }
}
run 4 four
run 1 one
diff -r --exclude=.kadrex-album --exclude=.kadrex-album.lock "$tmp/one" "$tmp/four"
echo "album -j 4: the album of -j 1"
