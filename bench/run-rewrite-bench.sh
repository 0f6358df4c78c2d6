#!/usr/bin/env bash
# Builds and runs the comment-rewrite benchmark: rewriting the comment of a 20 MB JPEG
# against cp of the same file (with and without fsync), on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
bench_build jpeg_rewrite_bench
./build-bench/bench/jpeg_rewrite_bench "$@"
