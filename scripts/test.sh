#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; runs
# every fuzz target for a few seconds over its seeds (scripts/fuzz.sh, a
# separate clang build of the fuzzers alone), so that a failure on a known
# input fails too; cross-builds the Windows programs and runs their tests
# under Wine (scripts/test-windows.sh); then runs every Linux test, so that
# CTest's summary closes the output. Every step looks for the real-world
# archives in VR_FIXTURES_DIR (by default ../shared/fixtures) and, without
# them, skips what reads them and says so (README, Tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

fixtures=$(realpath -m "${VR_FIXTURES_DIR:-../shared/fixtures}")
export VR_FIXTURES_DIR="$fixtures"
[ -d "$fixtures" ] || echo "test.sh: real-world archives not found at $fixtures; the tests that read them will be skipped (see README, Tests)"

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_SANITIZE=ON \
  -DVR_FIXTURES_DIR="$fixtures" >/dev/null
cmake --build "$build" -j"$(nproc)"

status=0
# About two minutes of fuzzing in all, shared by however many targets there
# are, plus the build of the fuzzers.
scripts/fuzz.sh --smoke 120 || status=$?
scripts/test-windows.sh "$build/tools/vr_unzip" || status=$?

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ "$status" -ne 0 ]; then
  echo "test.sh: the fuzz smoke or the Windows tests under Wine failed (see above)" >&2
  exit "$status"
fi
