#!/usr/bin/env bash
# Installs what is missing, builds only the program and runs it on a copy of the bundled
# sample pictures, so that the pictures in samples/ never change.
#
#   bash scripts/run-samples.sh [--fresh] [kadrex options...]
#
# The copy lives in build/sample-pictures/ and is kept from one run to the next, so the edits
# stored in a run are read back by the next; --fresh copies the samples again first.
# Kadrex options (such as -maxdim 600 or -2) are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=0
if [ "${1:-}" = --fresh ]; then
  fresh=1
  shift
fi
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kadrex -j"$(nproc)"

copy=build/sample-pictures
if [ "$fresh" -eq 1 ] || [ ! -d "$copy" ]; then
  rm -rf "$copy"
  mkdir -p "$copy"
  # Keep the file times: without an EXIF date they are the pictures' own times.
  cp -p samples/*.jpg "$copy"/
  echo "Copied the sample pictures to $copy."
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): no edit window opens; each picture goes straight to"
  echo "the caption prompt and is saved as if the window had been left with \"a\"."
fi
./build/kadrex "$copy" "$@"
