#!/usr/bin/env bash
# Builds a Release configuration in build/bench and runs every benchmark:
# each executable named bench_* under build/bench/bench, in name order.
# Extra arguments are passed to every benchmark. JOBS sets build parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
# -O2, the level Debian builds the peer libraries with, so the comparison is
# like for like.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVR_BUILD_BENCH=ON -DVR_BUILD_TESTS=OFF -DVR_BUILD_SETUP=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}"
find "$build/bench" -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' | sort | while read -r bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
