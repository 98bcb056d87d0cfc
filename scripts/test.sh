#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, after every fuzz target has run for a few seconds over its
# seeds (scripts/fuzz.sh, a separate clang build of the fuzzers alone), so
# that a failure on a known input fails too. CTest's summary closes the
# output. The Windows programs and their tests under Wine run apart, with
# scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# About a minute of fuzzing in all, plus the build of the fuzzers.
scripts/fuzz.sh 12

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
