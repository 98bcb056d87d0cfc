#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 and runs the component's,
# the platform layer's and the wizard logic's tests under Wine (64-bit, a
# fresh prefix in a temporary folder, no display). Then vr_unzip.exe extracts every
# real-world archive, and each result must match the Linux vr_unzip's byte for
# byte (files, folders and exit status; the legacy ones must pass every CRC);
# and the archives 7-Zip wrote (tests/zip/archives-7zip/), which must give the
# files they were made from (scripts/test-windows-7zip.sh).
# The real-world archives are looked for in VR_FIXTURES_DIR, by default
# ../shared/fixtures; without them that comparison, and the tests that read
# them, are skipped with a line that says so.
# Last, the windowed test programs run on a display of their own (Xvfb) and
# Wine's virtual desktop: among them the setup's Win32 view, and the package
# as a vendor ships it, which installs the demo product into the prefix
# through that view, checked from Linux by scripts/check-wine-install.sh;
# then its unattended runs (/S, a failing /S, the Apps & features entry and
# its quiet uninstall), checked from Linux the same way.
#   scripts/test-windows.sh [LINUX_VR_UNZIP]
# LINUX_VR_UNZIP defaults to the one scripts/test.sh builds. JOBS sets build
# parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_unzip=${1:-build/test/tools/vr_unzip}
build=build/win
fixtures=$(realpath -m "${VR_FIXTURES_DIR:-../shared/fixtures}")

started=$SECONDS
# The test programs look for the real-world archives where the comparison
# below does.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_BUILD_SETUP=ON -DVR_BUILD_BENCH=OFF \
  -DVR_FIXTURES_DIR="$fixtures" >/dev/null
# Everything: the programs, the test programs, the setup's assets and demo
# product; and the package, once there is a setup program to pack.
cmake --build "$build" -j"${JOBS:-$(nproc)}"
if cmake --build "$build" --target help | grep -q '^vr_setup_package:'; then
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vr_setup_package
fi
echo "test-windows: cross build took $((SECONDS - started)) s"

# The windowed test programs (not CTest tests: they need the display).
windowed_tests=(tests/windows/vr_window_smoke_test.exe tests/setup/win32/vr_setup_win32_tests.exe)

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-wine-XXXXXX")
# Wine's error messages stay on (its "fixme" notes are off): when a program
# fails under Wine, what Wine itself reported is part of the story.
# Without winemenubuilder: Wine starts it for every shell link saved, where
# it holds the link open for a while (so a test cannot remove the link's
# folder) and writes a menu entry for it into the user's desktop files.
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=fixme-all \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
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

# One Wine server for every console program below, kept until the windowed
# ones. Debian's wineserver wrapper passes -p0, so by default the server
# shuts down the moment a program ends: each program would start a server of
# its own, boot the prefix again (wineboot, services, the desktop) and meet
# the one before still shutting down. Wine's start-up on that path can end a
# program with exit status 1 before it prints anything.
if ! wineserver -p; then
  echo "test-windows: the Wine server would not start for $WINEPREFIX"
  exit 1
fi

# Wine's virtual desktop for the windowed programs: with no window manager,
# hiding or destroying a top-level window waits about 2 s, on the virtual
# desktop a few milliseconds. Programs without windows do not notice it.
# These are the first programs on the server, so the services they start
# (and that stay with the server) inherit their output, a file here: on a
# pipe, CTest's for instance, the reader would wait for them to end.
set_registry() {  # KEY NAME DATA
  local status=0
  "$wine" reg add "$1" /v "$2" /d "$3" /f >>"$scratch/reg.log" 2>&1 || status=$?
  [ "$status" = 0 ] && return
  echo "test-windows: the virtual desktop could not be set:"
  report_run "wine reg add $1 /v $2 /d $3" "$scratch/reg.log" "$status"
  exit 1
}
set_registry 'HKCU\Software\Wine\Explorer' Desktop Default
set_registry 'HKCU\Software\Wine\Explorer\Desktops' Default 1024x768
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
  # Until it has written the number or ended; on a loaded machine that can
  # take a while, so only a hung Xvfb meets the ten minutes.
  local give_up=$((SECONDS + 600))
  while ! [ -s "$scratch/display" ] && kill -0 "$xvfb_pid" 2>/dev/null && [ "$SECONDS" -lt "$give_up" ]; do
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

# The package, unpacked from its zip as a user gets it, installs the demo
# product through the Win32 view: the test program starts its vr_setup.exe
# in its folder and clicks through the pages with the finish page's choice
# to start Velmora left checked; then what the installation left in the
# prefix is checked from Linux. The tests before leave no installation
# behind (the test program refuses to start on one).
package_install() {
  local package="$scratch/package" target='C:\Program Files\Velmora' started=$SECONDS
  mkdir -p "$package"
  unzip -q "$build/vr_setup-windows.zip" -d "$package" || return 1
  run_windowed 600 "$build/tests/setup/win32/vr_setup_package_test.exe" "Z:${package//\//\\}\\vr_setup-windows" || return 1
  if ! scripts/check-wine-install.sh "$WINEPREFIX" "$target" "$build/resources/setup" >"$scratch/check.log" 2>&1; then
    echo "test-windows: the package's installation is not as it should be:"
    sed 's/^/    /' "$scratch/check.log"
    return 1
  fi
  echo "test-windows: the package installs the demo product under Wine, as check-wine-install.sh reads it back ($((SECONDS - started)) s)"
}

# Unattended runs of the package's setup, after the wizard's installation,
# checked from Linux: "/S /D=C:\Silent" installs there (scheme 5, nothing
# started); a failing "/S" run into a folder under a file ends with status 3
# and keeps that installation and its record; the Apps & features entry has
# its values; its QuietUninstallString leaves no product folder, Start-menu
# folder, setup record or entry. The uninstaller in the product's folder
# ends at once (status 0) after starting its temporary copy, which does the
# work: the checks wait for what it leaves.
unattended_runs() {
  local package="$scratch/package/vr_setup-windows" assets="$build/resources/setup" failures=0 started=$SECONDS
  local entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' log="$scratch/unattended.log"
  note_failure() {
    echo "test-windows: unattended: $*"
    failures=$((failures + 1))
  }
  run_setup() {  # STATUS PROGRAM ARGUMENTS...: runs it in the package's folder, wants STATUS
    local want=$1 status=0
    shift
    (cd "$package" && WINEDEBUG=-all,err+all timeout -k 5 300 "$wine" "$@" >"$log" 2>&1) || status=$?
    [ "$status" = "$want" ] && return 0
    note_failure "$* ended with status $status, not $want; printed:"
    sed 's/^/      /' "$log"
    return 1
  }
  value() { "$wine" reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^[[:space:]]*$2[[:space:]]\{1,\}REG_[A-Z_]*[[:space:]]\{1,\}//p" | head -1; }
  check_install() {  # WHY
    scripts/check-wine-install.sh --scheme 5 --not-launched "$WINEPREFIX" 'C:\Silent' "$assets" >"$scratch/check.log" 2>&1 ||
      { note_failure "$1:"; sed 's/^/      /' "$scratch/check.log"; }
  }

  run_setup 0 vr_setup.exe /S '/D=C:\Silent' && check_install "the installation by /S /D=C:\Silent is not as it should be"
  # A folder under a file cannot be made: status 3 (kExitFolder).
  echo "not a folder" >"$WINEPREFIX/drive_c/Blocker"
  run_setup 3 vr_setup.exe /S '/D=C:\Blocker\Velmora'
  check_install "a failing /S run did not keep the earlier installation and its record"

  local name want got
  while IFS='|' read -r name want; do
    got=$(value "$entry" "$name")
    [ "$got" = "$want" ] || note_failure "$entry $name is '${got:-missing}', not '$want'"
  done <<'VALUES'
DisplayName|Velmora
DisplayVersion|1.41
DisplayIcon|C:\Silent\vr.exe
InstallLocation|C:\Silent
NoModify|0x1
NoRepair|0x1
UninstallString|"C:\Silent\vr_setup.exe" /uninstall
QuietUninstallString|"C:\Silent\vr_setup.exe" /uninstall /S
VALUES
  got=$(value "$entry" EstimatedSize)
  [[ $got =~ ^0x[0-9a-f]+$ ]] && [ $((got)) -gt 0 ] || note_failure "$entry EstimatedSize is '${got:-missing}', not a size in KB"
  [ -f "$WINEPREFIX/drive_c/Silent/vr_setup.exe" ] || note_failure "no vr_setup.exe kept in C:\Silent for the entry"

  # The quiet uninstall, as Apps & features runs it.
  local programs record_path gone=no
  programs=$(value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Programs)
  run_setup 0 'C:\Silent\vr_setup.exe' /uninstall /S
  left() {  # what the uninstall has left, one word each
    [ -e "$WINEPREFIX/drive_c/Silent" ] && echo "the product folder"
    [ -n "$programs" ] && [ -e "$WINEPREFIX/drive_c/$(tr '\\' / <<<"${programs:3}")/Velmora" ] && echo "the Start-menu folder"
    record_path=$(tr -d '\r' 2>/dev/null <"$WINEPREFIX/drive_c/windows/vr.ini" | grep -i '^Path=C:\\Silent$')
    [ -n "$record_path" ] && echo "the setup record"
    "$wine" reg query "$entry" /reg:64 >/dev/null 2>&1 && echo "the Apps & features entry"
  }
  local give_up=$((SECONDS + 120)) remains
  while :; do
    remains=$(left | paste -sd, -)
    [ -z "$remains" ] && { gone=yes; break; }
    [ "$SECONDS" -lt "$give_up" ] || break
    sleep 1
  done
  if [ "$gone" != yes ]; then
    note_failure "the quiet uninstall left $remains; its log:"
    find "$WINEPREFIX/drive_c/users" -iname vr_setup.log -exec sed 's/^/      /' {} + 2>/dev/null
  fi
  [ "$failures" -eq 0 ] || return 1
  echo "test-windows: unattended install, a failing one kept the installation, the Apps & features entry, its quiet uninstall ($((SECONDS - started)) s)"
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
  grep -Eq "^vr_unzip: interrupted after [0-9]+ files? extracted" "$scratch/interrupt/stderr.txt"; then
  echo "test-windows: Ctrl-C stops vr_unzip.exe after $extracted of 4000 files, exit status 80"
else
  echo "test-windows: Ctrl-C did not stop vr_unzip.exe as it should ($extracted of 4000 files extracted):"
  report_run "wine vr_unzip.exe -d DIR many.zip, then SIGINT" "$scratch/interrupt/stderr.txt" "$interrupt_status"
  tests_status=1
fi

# vr_unzip.exe as a Windows user meets it. -p passes its bytes unchanged to a
# pipe and to a file; names in three scripts reach the disk, a file and the
# console unchanged, from the command line and from the archive; on a console
# the progress bar redraws one line that fits and is cleared before the next;
# /? is the help; a missing drive gives the system's reason; input from NUL is
# no console to ask. Wine gives a program a console only under a terminal, so
# those checks run under script(1), and scripts/terminal-screen.py rebuilds
# the screen that Wine's console drew.
windows_user_checks() (
  export LC_ALL=C.UTF-8  # Wine reads the command line and file names in the locale's encoding
  local dir="$scratch/user" exe linux screen failures=0 started=$SECONDS
  linux=$(realpath "$linux_unzip")
  screen=$(realpath scripts/terminal-screen.py)
  mkdir -p "$dir/src/bin" "$dir/src/Ελληνικά" "$dir/linux"
  cp "$build/tools/vr_unzip.exe" "$dir/vr_unzip.exe"
  exe="$dir/vr_unzip.exe"
  cd "$dir"
  fail() {
    echo "test-windows: vr_unzip.exe $*"
    failures=$((failures + 1))
  }
  console() {  # COLUMNS COMMAND...: the screen after COMMAND ran on a console that wide
    local columns=$1
    shift
    script -qec "stty cols $columns -icrnl; exec $*" /dev/null >"console.raw" 2>&1 || return $?
    "$screen" "$columns" <console.raw
  }

  head -c 300000 /dev/urandom >src/bin/blob.dat  # random bytes hold LFs and CRs
  printf 'one\ntwo\r\nthree\n' >src/lf.txt
  echo "Greek and CJK" >"src/Ελληνικά/漢字.txt"
  echo "Latin" >"src/naïve café.txt"
  local archive="Ärchiv Ελληνικά 漢字.zip" target="aüs Ελλάδα 漢字"
  (cd src && zip -qr "../$archive" .)
  cp "$archive" linux/

  # -p: the bytes, to a pipe and to a file.
  "$wine" "$exe" -p "$archive" bin/blob.dat 2>/dev/null | cmp -s - src/bin/blob.dat || fail "-p to a pipe changed the bytes"
  "$wine" "$exe" -p "$archive" bin/blob.dat >p.bin 2>/dev/null
  cmp -s p.bin src/bin/blob.dat || fail "-p to a file changed the bytes"
  "$wine" "$exe" -p "$archive" >all.bin 2>/dev/null
  (cd linux && "$linux" -p "$archive" >all.bin)
  cmp -s all.bin linux/all.bin || fail "-p of the whole archive differs from Linux's"

  # Names: the archive's and the target's on the command line, the entries'
  # in the archive; what reaches the disk, a file and a console.
  "$wine" "$exe" -d "$target" "$archive" >extract.log 2>/dev/null || fail "did not extract $archive"
  (cd linux && "$linux" -d "$target" "$archive" >extract.log)
  diff -r "$target" "linux/$target" >/dev/null || fail "extracted other names or bytes than Linux: $(ls "$dir")"
  diff <(grep '^  extracting:' extract.log | tr -d '\r' | tr '\\' '/') <(grep '^  extracting:' linux/extract.log) \
    >/dev/null || fail "printed other names to a file than Linux: $(tr -d '\r' <extract.log)"
  "$wine" "$exe" -l "$archive" >list.log 2>/dev/null
  (cd linux && "$linux" -l "$archive" >list.log)
  diff <(tr -d '\r' <list.log) linux/list.log >/dev/null || fail "listed to a file otherwise than Linux: $(cat list.log)"
  console 100 "'$wine' '$exe' -l '$archive'" >list.screen || fail "-l on a console failed ($?)"
  diff <(grep -v '^$' list.screen) linux/list.log >/dev/null ||
    fail "listed on a console otherwise than Linux: $(cat list.screen)"

  # The progress bar on a console of 60 columns, for a name too long for it.
  mkdir -p "big/a long folder name"
  head -c 3000000 /dev/urandom >"big/a long folder name/a long file name.bin"
  (cd big && zip -q -1 -r ../big.zip .)
  if console 60 "'$wine' '$exe' -d out big.zip" >bar.screen; then
    local expected
    expected=$(printf '%s\n' "Archive:  big.zip" '  extracting: out\a long folder name\a long file name.bin')
    [ "$(head -2 bar.screen)" = "$expected" ] && grep -q '^1 file extracted, 0 skipped, 0 failed' bar.screen ||
      fail "left the progress bar on the console: $(cat bar.screen)"
    grep -q '100%.*\.\.\.' console.raw || fail "drew no progress bar with a shortened name: $(cat console.raw)"
  else
    fail "drew its progress bar over the console's width (status $?): $(cat bar.screen)"
  fi

  # Windows habits.
  "$wine" "$exe" '/?' >help.log 2>/dev/null && "$wine" "$exe" --help >help2.log 2>/dev/null
  grep -q '^usage: vr_unzip' help.log && cmp -s help.log help2.log || fail "/? does not print the help: $(cat help.log)"
  grep -q 'interrupted (Ctrl+C, Ctrl+Break)' help.log && ! grep -q 'SIG' help.log ||
    fail "/? speaks of other interrupts than the console's: $(grep '80' help.log)"
  # The version resource that Explorer's properties show, beside --version's.
  local version
  version=$("$wine" "$exe" --version 2>/dev/null | head -1 | tr -d '\r' | sed 's/^vr_unzip //')
  strings -el -n 3 "$exe" | grep -qx 'vr_unzip.exe' && strings -el -n 3 "$exe" | grep -qx "$version" ||
    fail "carries no version resource of version $version"
  if [ ! -e "$WINEPREFIX/dosdevices/q:" ]; then
    local status=0
    "$wine" "$exe" 'Q:\x.zip' >drive.log 2>&1 || status=$?
    grep -v '^wine: ' drive.log | tr -d '\r' >drive.txt
    [ "$status" = 9 ] && grep -q '^vr_unzip: cannot open Q:\\x.zip: [A-Z]' drive.txt && ! grep -qi 'window' drive.txt ||
      fail "gave no reason for a missing drive (status $status): $(cat drive.txt)"
    status=0
    "$wine" "$exe" -d 'Q:\out' "$archive" lf.txt >drive.log 2>&1 || status=$?
    grep -v '^wine: ' drive.log | tr -d '\r' >drive.txt
    [ "$status" = 1 ] && grep -q 'lf.txt: Error opening file (25235): [A-Z]' drive.txt ||
      fail "gave no reason for a missing drive of -d (status $status): $(cat drive.txt)"
  fi
  cp "$archive" small.zip  # cmd's own quoting is not under test
  "$wine" cmd /c "vr_unzip.exe -d out small.zip lf.txt < NUL" >nul.log 2>&1 || true
  # The file is kept without asking, which the status (1) and the summary say.
  local nul_status=0
  "$wine" cmd /c "vr_unzip.exe -d out small.zip lf.txt < NUL" >nul.log 2>&1 || nul_status=$?
  [ "$nul_status" = 1 ] || fail "ended with status $nul_status after keeping a file it could not ask about"
  grep -q 'skipping: out\\lf.txt (exists; kept, as there is no terminal to ask' nul.log && ! grep -q '\[y\]es' nul.log &&
    grep -q '1 skipped (1 existing file kept without asking)' nul.log ||
    fail "took NUL for a console: $(grep -v '^wine: ' nul.log)"

  if [ "$failures" -eq 0 ]; then
    echo "test-windows: vr_unzip.exe keeps -p's bytes, keeps names in three scripts, draws its bar in one line of a console, and knows /?, missing drives and NUL ($((SECONDS - started)) s)"
  fi
  [ "$failures" -eq 0 ]
)
windows_user_checks || tests_status=1

started=$SECONDS
passed=0
failed=0
if [ -d "$fixtures" ]; then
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
else
  # The test programs above said it only in their own output, which CTest
  # shows for failures alone.
  echo "test-windows: real-world archives not found at $fixtures; skipped the tests under Wine that read them and comparing vr_unzip.exe with Linux over them; see README, Tests"
fi

# The archives 7-Zip wrote, against the files they were made from.
started=$SECONDS
scripts/test-windows-7zip.sh "$build/tools/vr_unzip.exe" "$linux_unzip" || tests_status=1
echo "test-windows: 7-Zip archives took $((SECONDS - started)) s"

# The windowed programs, last, so that nothing before them runs with a
# display; the server of the console programs goes first, so that theirs
# starts with the display and the virtual desktop.
wineserver -k 2>/dev/null || true
wineserver -w
started=$SECONDS
if start_display; then
  for program in "${windowed_tests[@]}"; do
    run_windowed 600 "$build/$program" || tests_status=1
  done
  package_install && unattended_runs || tests_status=1
else
  tests_status=1
fi
echo "test-windows: windowed tests took $((SECONDS - started)) s"
[ "$failed" -eq 0 ] && [ "$tests_status" -eq 0 ]
