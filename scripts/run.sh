#!/usr/bin/env bash
# Builds the wizard and starts it in the demo folder, which holds the demo
# product archive data.res, on the default machine root
# (${XDG_DATA_HOME:-~/.local/share}/vr_setup, or $VR_SETUP_ROOT when set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVR_BUILD_TESTS=OFF -DVR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vr_setup vr_demo
cd "$build/demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show the wizard on; run it from a desktop session" >&2
fi
exec ./vr_setup "$@"
