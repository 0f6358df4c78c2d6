#!/usr/bin/env bash
# The installed programs, away from the source and build folders:
#   bash scripts/test-install.sh [BUILD]        (BUILD: a configured and built folder, default build)
# 1. cmake --install into a temporary DESTDIR; the installed kadrex-export and kadrex are run
#    with the whole repository (source and build folder) hidden under an empty tmpfs in a
#    mount namespace of their own (as root; otherwise the build folder is moved aside).
# 2. cpack -G DEB: the package's fields and file list are checked, it is installed with
#    apt-get, run, and purged, and none of its files is left.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(cd "${1:-build}" && pwd)
T=$(mktemp -d "${TMPDIR:-/tmp}/kadrex-install.XXXXXX")
PASS=0 FAIL=0
MOVED=
cleanup() {
  [ -n "$MOVED" ] && mv "$MOVED" "$BUILD"
  rm -rf "$T"
}
trap cleanup EXIT
check() {
  if [ "$2" = "$3" ]; then PASS=$((PASS + 1)); echo "ok   $1"
  else FAIL=$((FAIL + 1)); echo "FAIL $1: expected '$2', got '$3'"; fi
}
has() { grep -qF -- "$2" <<<"$1" && echo yes || echo "no: $(tail -3 <<<"$1")"; }
is_root() { [ "$(id -u)" = 0 ]; }

version=$(sed -n 's/^project(kadrex VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")

# --- 1. cmake --install into DESTDIR, run from there -----------------------------------------
DESTDIR="$T/dest" cmake --install "$BUILD" --prefix /opt/kadrex-test >/dev/null
P=$T/dest/opt/kadrex-test
for f in bin/kadrex bin/kadrex-export share/man/man1/kadrex.1.gz share/man/man1/kadrex-export.1.gz \
         share/bash-completion/completions/kadrex share/bash-completion/completions/kadrex-export \
         share/doc/kadrex/README.md share/doc/kadrex/samples/garden.jpg share/doc/kadrex/samples/README.md \
         share/doc/kadrex/docs/editing.md share/doc/kadrex/docs/screenshots/edit-window.png; do
  check "installed $f" yes "$([ -f "$P/$f" ] && echo yes || echo no)"
done
# Every relative link of the installed README and guides leads to an installed file.
links=$(python3 "$ROOT/scripts/check-links.py" "$P/share/doc/kadrex" 2>&1) || true
check "the installed documents' links hold" yes "$(has "$links" " 0 broken links")"
check "every guide installed" "$(cd "$ROOT/docs" && ls ./*.md | wc -l)" "$(ls "$P"/share/doc/kadrex/docs/*.md | wc -l)"
mkdir -p "$T/pics"
cp "$P"/share/doc/kadrex/samples/garden.jpg "$P"/share/doc/kadrex/samples/tower.jpg "$T/pics/"
# The installed programs with the repository hidden: kadrex without input, kadrex storing a
# caption typed on its input, and kadrex-export drawing it.
cat >"$T/run.sh" <<'RUN'
P=$1 T=$2
cd "$T"
echo "version: $("$P/bin/kadrex-export" --version)"
env -u DISPLAY "$P/bin/kadrex" "$T/pics/garden.jpg" </dev/null; echo "kadrex status: $?"
printf 'The garden\n\n' | env -u DISPLAY "$P/bin/kadrex" "$T/pics/tower.jpg"; echo "caption status: $?"
"$P/bin/kadrex-export" --png --caption-size 12 -o "$T/out-$3" "$T/pics"; echo "export status: $?"
ls "$T/out-$3"
MANPATH=$P/share/man man -w kadrex-export
RUN
if is_root && unshare --mount --propagation private true 2>/dev/null; then
  # The build folder first (it may lie outside the repository), then the repository.
  hidden=$(unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o size=1m,mode=0755 none "$1" && mount -t tmpfs -o size=1m,mode=0755 none "$2" &&
     [ -z "$(ls -A "$1")" ] && [ -z "$(ls -A "$2")" ] && echo "repository hidden" &&
     bash "$3" "$4" "$5" hidden' _ "$BUILD" "$ROOT" "$T/run.sh" "$P" "$T" 2>&1) || true
  check "repository hidden while the installed programs ran" yes "$(has "$hidden" "repository hidden")"
else
  [ "${CI:-}" = true ] && ! is_root && echo "FAIL: CI needs root for the mount namespace" && FAIL=$((FAIL + 1))
  MOVED=$BUILD.away-$$
  mv "$BUILD" "$MOVED"
  hidden=$(bash "$T/run.sh" "$P" "$T" hidden 2>&1) || true
  mv "$MOVED" "$BUILD"; MOVED=
fi
check "--version" yes "$(has "$hidden" "version: kadrex-export $version (commit ")"
check "export written" yes "$(has "$hidden" "Written: 2, left out: 0, failed: 0.")"
check "export status" yes "$(has "$hidden" "export status: 0")"
check "a caption drawn" yes "$(has "$hidden" "caption..done.")"
check "caption font found through fontconfig" no "$(grep -q 'no font found' <<<"$hidden" && echo yes || echo no)"
check "exported files" yes "$([ -f "$T/out-hidden/garden.png" ] && [ -f "$T/out-hidden/tower.png" ] && echo yes || echo no)"
check "kadrex ran to the end" yes "$(has "$hidden" "All done.")"
check "kadrex status" yes "$(has "$hidden" "kadrex status: 0")"
check "caption stored by kadrex" yes "$(has "$hidden" "Edits to file tower.jpg SAVED.")"
check "man finds the installed page" yes "$(has "$hidden" "$P/share/man/man1/kadrex-export.1.gz")"

# --- 2. the Debian package ------------------------------------------------------------------
(cd "$BUILD" && cpack -G DEB -B "$T/deb" >"$T/cpack.log" 2>&1) || { cat "$T/cpack.log"; exit 1; }
deb=$(ls "$T"/deb/kadrex_*.deb)
check "package file name" "kadrex_${version}_$(dpkg --print-architecture).deb" "$(basename "$deb")"
check "package name" kadrex "$(dpkg-deb -f "$deb" Package)"
check "package version" "$version" "$(dpkg-deb -f "$deb" Version)"
check "recommends" "ghostscript, fonts-urw-base35" "$(dpkg-deb -f "$deb" Recommends)"
check "maintainer" yes "$([ -n "$(dpkg-deb -f "$deb" Maintainer)" ] && echo yes || echo no)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libjpeg62-turbo libpng16-16 libopenjp2-7 libfreetype6 libfontconfig1 libx11-6; do
  check "depends on $lib (from the shared libraries)" yes "$(has "$depends" "$lib")"
done
# libheif and libjxl, loaded at the first picture of theirs rather than linked, are named by the build.
for lib in libheif1 libjxl0.7; do
  check "depends on $lib (loaded at first use)" yes "$(has "$depends" "$lib (>= ")"
done
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for f in /usr/bin/kadrex /usr/bin/kadrex-export /usr/share/man/man1/kadrex.1.gz \
         /usr/share/man/man1/kadrex-export.1.gz /usr/share/bash-completion/completions/kadrex \
         /usr/share/bash-completion/completions/kadrex-export /usr/share/doc/kadrex/README.md \
         /usr/share/doc/kadrex/docs/safety.md /usr/share/doc/kadrex/samples/README.md; do
  check "package holds $f" yes "$(grep -qxF "$f" <<<"$files" && echo yes || echo no)"
done
check "package holds nothing outside /usr" "" "$(grep -v '^/usr' <<<"$files" | grep -v '^/$' || true)"

if is_root; then
  apt-get install -y -q -o DPkg::Lock::Timeout=120 "$deb" >"$T/apt.log" 2>&1 || { cat "$T/apt.log"; exit 1; }
  check "installed package runs" "kadrex-export $version" "$(/usr/bin/kadrex-export --version | cut -d' ' -f1-2)"
  check "man kadrex" /usr/share/man/man1/kadrex.1.gz "$(man -w kadrex)"
  cp "$T/pics/tower.jpg" "$T/pics/t2.jpg"
  check "installed export" yes "$(has "$(cd / && kadrex-export -o "$T/out-deb" "$T/pics/t2.jpg")" "Written: 1,")"
  # The installed program finds libheif and libjxl by their sonames at the first picture of theirs.
  heif-enc -q 80 "$T/pics/tower.jpg" -o "$T/pics/t3.heic" >/dev/null
  cjxl --quiet "$T/pics/tower.jpg" "$T/pics/t4.jxl"
  check "installed export of HEIF and JPEG XL" yes \
    "$(has "$(cd / && kadrex-export -o "$T/out-codecs" "$T/pics/t3.heic" "$T/pics/t4.jxl")" "Written: 2,")"
  installed=$(dpkg -L kadrex | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
  check "installed files" yes "$([ "$(wc -l <<<"$installed")" -ge 7 ] && echo yes || echo no)"
  apt-get purge -y -q -o DPkg::Lock::Timeout=120 kadrex >"$T/apt.log" 2>&1 || { cat "$T/apt.log"; exit 1; }
  left=$(while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done <<<"$installed")
  check "purge leaves no file" "" "$left"
  check "purged" "" "$(dpkg-query -W -f '${Status}' kadrex 2>/dev/null || true)"
else
  echo "skipped: installing the package needs root"
  [ "${CI:-}" = true ] && FAIL=$((FAIL + 1))
fi

echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
