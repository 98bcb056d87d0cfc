#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and runs the component's
# and the platform layer's tests under Wine (64-bit, a fresh prefix in a
# temporary folder, no display). Then vr_unzip.exe extracts every fixture
# archive, and each result must match the Linux vr_unzip's byte for byte
# (files, folders and exit status; the legacy fixtures must pass every CRC).
#   scripts/test-windows.sh [LINUX_VR_UNZIP]
# LINUX_VR_UNZIP defaults to the one scripts/test.sh builds. JOBS sets build
# parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_unzip=${1:-build/test/tools/vr_unzip}
build=build/win
fixtures=$(cd .. && pwd)/shared/fixtures

started=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_BUILD_SETUP=OFF -DVR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vr_unzip vr_archive_tests vr_zip_tests vr_decoders_tests \
  vr_platform_tests
echo "test-windows: cross build took $((SECONDS - started)) s"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-wine-XXXXXX")
# Wine's error messages stay on (its "fixme" notes are off): when a program
# fails under Wine, what Wine itself reported is part of the story.
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A failed run for the report: its command, its exit status and everything
# printed while it ran (the file LOG; under Wine, Wine's own messages too).
#   report_run "COMMAND" LOG STATUS
report_run() {
  echo "    $1: exit status $3; printed:"
  if [ -s "$2" ]; then sed 's/^/      /' "$2"; else echo "      (nothing)"; fi
}

started=$SECONDS
boot_status=0
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || boot_status=$?
wineserver -w
if [ "$boot_status" != 0 ]; then
  echo "test-windows: the Wine prefix could not be made:"
  report_run "wine wineboot --init" "$scratch/wineboot.log" "$boot_status"
  exit 1
fi
echo "test-windows: Wine prefix made in $((SECONDS - started)) s"

# One Wine server for every program below, kept until cleanup. Debian's
# wineserver wrapper passes -p0, so by default the server shuts down the
# moment a program ends: each program would start a server of its own, boot
# the prefix again (wineboot, services, the desktop) and meet the one before
# still shutting down. Wine's start-up on that path can end a program with
# exit status 1 before it prints anything.
if ! wineserver -p; then
  echo "test-windows: the Wine server would not start for $WINEPREFIX"
  exit 1
fi

started=$SECONDS
tests_status=0
# A shell link made through the layer under Wine, for lnkinfo to read back.
export VR_LINK_FOR_LNKINFO="Z:${scratch//\//\\}\\wine.lnk"
ctest --test-dir "$build" --output-on-failure || tests_status=$?
echo "test-windows: tests under Wine took $((SECONDS - started)) s"

# What the link holds, as the peer parser reads it: the Windows folder's
# notepad.exe, started there with two arguments.
if command -v lnkinfo >/dev/null; then
  report=$(lnkinfo "$scratch/wine.lnk" 2>&1) || report=""
  field() { sed -n "s/^[[:space:]]*$1[[:space:]]*: //p" <<<"$report" | head -1; }
  windows=$(field "Working directory")
  if [ -n "$windows" ] && [ "$(field "Local path")" = "$windows\\notepad.exe" ] &&
    [ "$(field "Command line arguments")" = '/s "two words"' ]; then
    echo "test-windows: lnkinfo reads back the shell link made under Wine"
  else
    echo "test-windows: lnkinfo does not read back the shell link made under Wine:"
    sed 's/^/    /' <<<"${report:-no link file}"
    tests_status=1
  fi
fi

# Ctrl-C: Wine passes SIGINT on to a console program as CTRL_C_EVENT. The run
# stops at once with exit status 80 and says how far it got; the archive has
# enough small files that it cannot be over first.
mkdir -p "$scratch/interrupt/many"
for i in $(seq 1 4000); do echo "file $i" >"$scratch/interrupt/many/f$i.txt"; done
(cd "$scratch/interrupt" && zip -qr many.zip many && rm -r many)
"$wine" "$build/tools/vr_unzip.exe" -d "$scratch/interrupt" "$scratch/interrupt/many.zip" \
  >/dev/null 2>"$scratch/interrupt/stderr.txt" &
unzip_pid=$!
# Its handler is in place once the extraction has begun. Wine may take a
# long while to start a process on a loaded machine, so the check waits for
# the folder itself, or for the process to end without it; ten minutes only
# keep a hung Wine from hanging the run.
give_up=$((SECONDS + 600))
while kill -0 "$unzip_pid" 2>/dev/null && ! [ -d "$scratch/interrupt/many" ] && [ "$SECONDS" -lt "$give_up" ]; do
  sleep 0.05
done
kill -INT "$unzip_pid" 2>/dev/null || true
interrupt_status=0
wait "$unzip_pid" || interrupt_status=$?
extracted=$(find "$scratch/interrupt/many" -type f 2>/dev/null | wc -l)
if [ "$interrupt_status" = 80 ] && [ "$extracted" -lt 4000 ] &&
  grep -q "^vr_unzip: interrupted after [0-9]* files extracted" "$scratch/interrupt/stderr.txt"; then
  echo "test-windows: Ctrl-C stops vr_unzip.exe after $extracted of 4000 files, exit status 80"
else
  echo "test-windows: Ctrl-C did not stop vr_unzip.exe as it should ($extracted of 4000 files extracted):"
  report_run "wine vr_unzip.exe -d DIR many.zip, then SIGINT" "$scratch/interrupt/stderr.txt" "$interrupt_status"
  tests_status=1
fi

started=$SECONDS
passed=0
failed=0
while IFS= read -r archive; do
  name=${archive#"$fixtures"/}
  out="$scratch/out/${name%.zip}"
  mkdir -p "$out/linux" "$out/windows"
  linux_status=0
  windows_status=0
  "$linux_unzip" -q -o -d "$out/linux" "$archive" >"$out/linux.log" 2>&1 || linux_status=$?
  "$wine" "$build/tools/vr_unzip.exe" -q -o -d "$out/windows" "$archive" >"$out/windows.log" 2>&1 ||
    windows_status=$?
  verdict=ok
  if [ "$linux_status" != "$windows_status" ]; then
    verdict="exit status $windows_status under Wine, $linux_status on Linux"
  elif [ "$name" = "${name#*/}" ] && [ "$windows_status" != 0 ]; then
    verdict="failed (exit status $windows_status)"
  elif ! diff -r "$out/linux" "$out/windows" >/dev/null; then
    verdict="output differs from Linux"
  fi
  echo "vr_unzip.exe $name: $verdict"
  if [ "$verdict" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    report_run "wine vr_unzip.exe -q -o -d DIR $name" "$out/windows.log" "$windows_status"
    report_run "vr_unzip -q -o -d DIR $name (Linux)" "$out/linux.log" "$linux_status"
    diff -r "$out/linux" "$out/windows" 2>&1 | head -5 | sed 's/^/    /'
  fi
done < <(find "$fixtures" -name '*.zip' | sort)
echo "test-windows: fixtures took $((SECONDS - started)) s"
echo "fixtures: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$tests_status" -eq 0 ]
