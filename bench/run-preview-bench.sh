#!/usr/bin/env bash
# Times the edit window's preview chain (crop, resample so the larger side is 800, turn,
# gamma, contrast) on a 24-megapixel picture, beside ImageMagick's box resize and
# vips resize of the same picture written once as a PPM file.
# Usage: bash bench/run-preview-bench.sh [runs of each outside command, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

bash scripts/install-deps.sh
bash scripts/install-deps.sh bench/packages.txt

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKADREX_BENCH=ON -DKADREX_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target preview_bench >/dev/null
bench=build-bench/bench/preview_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.ppm
"$bench" --write-ppm="$photo"

# ImageMagick's own convert (Debian's, not a wrapper that may come first on PATH).
convert_bin=/usr/bin/convert
[ -x "$convert_bin" ] || convert_bin=$(command -v convert)

# Median wall-clock and CPU (user + system) time of a command over $runs runs, in ms.
measure() {
  local label=$1; shift
  local times=() t
  for ((i = 0; i < runs; i++)); do
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    times+=("$t")
  done
  local wall cpu
  wall=$(printf '%s\n' "${times[@]}" | awk '{ print $1 * 1000 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  cpu=$(printf '%s\n' "${times[@]}" | awk '{ print ($2 + $3) * 1000 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-52s wall %7.0f ms   cpu %7.0f ms\n' "$label" "$wall" "$cpu"
}

read -r width height < <(head -c 64 "$photo" | sed -n 2p)
echo
echo "Picture: ${width} x ${height} pixels, $(($(stat -c %s "$photo") / 1000000)) MB PPM; medians of $runs runs"
echo
echo "== Outside programs (each reads the PPM and writes an 800-pixel PPM)"
measure "ImageMagick: convert -filter box -resize 800x800" \
  "$convert_bin" "$photo" -filter box -resize 800x800 "$work/im.ppm"
measure "ImageMagick: convert (read and write only)" "$convert_bin" "$photo" "$work/copy.ppm"
scale=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.10f", 800 / (w > h ? w : h) }')
measure "vips resize $scale" vips resize "$photo" "$work/vips.ppm" "$scale"
echo
echo "== Kadrex (in memory; the FromPpm line also reads the PPM each time)"
"$bench" --ppm="$photo" --benchmark_counters_tabular=true
