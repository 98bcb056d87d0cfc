#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then cross-builds the Windows programs and runs their tests
# under Wine (scripts/test-windows.sh). CTest's summary of the Linux tests
# closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
status=0
scripts/test-windows.sh "$build/tools/vr_unzip" || status=$?
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ "$status" -ne 0 ]; then
  echo "test.sh: the Windows build or its tests under Wine failed (see above)" >&2
  exit "$status"
fi
