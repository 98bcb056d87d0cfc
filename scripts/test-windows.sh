#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and runs the component's
# and the platform layer's tests under Wine (64-bit, a fresh prefix in a
# temporary folder, no display). Then vr_unzip.exe extracts every fixture
# archive, and each result must match the Linux vr_unzip's byte for byte
# (files, folders and exit status; the legacy fixtures must pass every CRC).
# Last, the windowed test programs run on a display of their own (Xvfb) and
# Wine's virtual desktop.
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
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_BUILD_SETUP=ON -DVR_BUILD_BENCH=OFF >/dev/null
# Everything: the programs, the test programs, the setup's assets and demo
# product; and the package, once there is a setup program to pack.
cmake --build "$build" -j"${JOBS:-$(nproc)}"
if cmake --build "$build" --target help | grep -q '^vr_setup_package:'; then
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vr_setup_package
fi
echo "test-windows: cross build took $((SECONDS - started)) s"

# The windowed test programs (not CTest tests: they need the display).
windowed_tests=(tests/windows/vr_window_smoke_test.exe)

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-wine-XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

started=$SECONDS
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
# Wine's virtual desktop for the windowed programs: with no window manager,
# hiding or destroying a top-level window waits about 2 s, on the virtual
# desktop a few milliseconds. Programs without windows do not notice it.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
echo "test-windows: Wine prefix made in $((SECONDS - started)) s"

# A display for the windowed programs: Xvfb on a display number it picks
# itself (-displayfd: it writes the number once it accepts clients), with a
# cookie of its own, so that no other user of the machine can connect.
start_display() {
  local cookie number
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export XAUTHORITY="$scratch/Xauthority"
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$scratch/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
    sleep 0.05
  done
  number=$(head -1 "$scratch/display")
  if [ -z "$number" ]; then
    echo "test-windows: Xvfb did not start:"
    sed 's/^/    /' "$scratch/xvfb.log"
    return 1
  fi
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
  export DISPLAY=":$number"
}

# Runs a windowed program under Wine on the display, stopped after SECONDS,
# and says how it went: on failure the program, its exit status (or that it
# was stopped) and the end of its output and of Wine's own messages, which
# are on for this run.
#   run_windowed SECONDS PROGRAM [ARGUMENTS...]
run_windowed() {
  local seconds=$1 program=$2 name log status=0 started=$SECONDS
  shift 2
  name=$(basename "$program")
  log="$scratch/$name.log"
  WINEDEBUG=-all,err+all timeout -k 5 "$seconds" "$wine" "$program" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    echo "test-windows: $name passed in $((SECONDS - started)) s"
    return 0
  fi
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "test-windows: $name did not end within $seconds s and was stopped; the end of its output and Wine's:"
  else
    echo "test-windows: $name failed with exit status $status; the end of its output and Wine's:"
  fi
  tail -40 "$log" | sed 's/^/    /'
  return 1
}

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
for _ in $(seq 1 600); do
  [ -d "$scratch/interrupt/many" ] && break
  sleep 0.05
done
sleep 0.2
kill -INT "$unzip_pid" 2>/dev/null || true
interrupt_status=0
wait "$unzip_pid" || interrupt_status=$?
extracted=$(find "$scratch/interrupt/many" -type f 2>/dev/null | wc -l)
if [ "$interrupt_status" = 80 ] && [ "$extracted" -lt 4000 ] &&
  grep -q "^vr_unzip: interrupted after [0-9]* files extracted" "$scratch/interrupt/stderr.txt"; then
  echo "test-windows: Ctrl-C stops vr_unzip.exe after $extracted of 4000 files, exit status 80"
else
  echo "test-windows: Ctrl-C did not stop vr_unzip.exe as it should (exit status $interrupt_status, $extracted of 4000 files):"
  grep -v "^wine: " "$scratch/interrupt/stderr.txt" | tail -5 | sed 's/^/    /'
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
  "$linux_unzip" -q -o -d "$out/linux" "$archive" >/dev/null 2>&1 || linux_status=$?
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
  [ "$verdict" = ok ] || sed 's/^/    /' "$out/windows.log"
  if [ "$verdict" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done < <(find "$fixtures" -name '*.zip' | sort)
echo "test-windows: fixtures took $((SECONDS - started)) s"
echo "fixtures: $passed passed, $failed failed"

# The windowed programs, last, so that nothing before them runs with a
# display.
started=$SECONDS
if start_display; then
  for program in "${windowed_tests[@]}"; do
    run_windowed 120 "$build/$program" || tests_status=1
  done
else
  tests_status=1
fi
echo "test-windows: windowed tests took $((SECONDS - started)) s"
[ "$failed" -eq 0 ] && [ "$tests_status" -eq 0 ]
