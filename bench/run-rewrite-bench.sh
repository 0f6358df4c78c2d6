#!/usr/bin/env bash
# Builds and runs the comment-rewrite benchmark: rewriting the comment of a 20 MB JPEG
# against cp of the same file (with and without fsync), on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKADREX_BENCH=ON -DKADREX_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target jpeg_rewrite_bench
./build-bench/bench/jpeg_rewrite_bench "$@"
