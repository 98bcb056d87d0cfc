#!/usr/bin/env bash
# Runs the checks too large for the usual test run: vr_unzip on an archive
# of more than 4 GB with entries of more than 4 GB, made by Info-ZIP zip in a
# temporary folder. Needs about 13 GB of free space there ($TMPDIR, else
# /tmp) and a few minutes. Builds a release configuration in build/large;
# pass another build folder as the first argument to use that one instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${1:-build/large}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVR_BUILD_SETUP=OFF -DVR_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target vr_unzip vr_tools_tests
"$build/tests/tools/vr_tools_tests" --gtest_also_run_disabled_tests --gtest_filter='*Over4GB*'
