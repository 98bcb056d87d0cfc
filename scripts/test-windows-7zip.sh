#!/usr/bin/env bash
# vr_unzip.exe under Wine extracts the archives that 7-Zip and the zstd tool
# wrote (tests/zip/archives-7zip/: Deflate64, bzip2, LZMA, PPMd, xz,
# Zstandard, and WinZip AES-128 and AES-256 with the password "velmora"). Every
# file it writes must be, byte for byte, the file the archive was made from
# (tests/zip/make-7zip-archives.sh --data makes them again), and its exit
# status and output folder must be those of the Linux vr_unzip.
#
#   scripts/test-windows-7zip.sh VR_UNZIP_EXE LINUX_VR_UNZIP
#
# scripts/test-windows.sh runs it in its own Wine prefix; run alone (with
# WINEPREFIX unset) it makes a fresh prefix in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=$(realpath "$1")
linux_unzip=$(realpath "$2")
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-wine-7zip-XXXXXX")
own_prefix=""
cleanup() {
  [ -z "$own_prefix" ] || wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=1
  export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=fixme-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
  wineserver -w
fi

mkdir "$scratch/data"
tests/zip/make-7zip-archives.sh --data "$scratch/data"

# Archives of a method whose decoder is still to come: they may be refused
# with "Unsupported compression method" (exit status 81) on both systems
# alike; once the decoder is in they are checked as the others are.
not_yet=" ppmd.zip "

report() {  # COMMAND LOG STATUS
  echo "    $1: exit status $3; printed:"
  if [ -s "$2" ]; then sed 's/^/      /' "$2"; else echo "      (nothing)"; fi
}

passed=0
failed=0
for archive in "$PWD"/tests/zip/archives-7zip/*.zip; do
  name=$(basename "$archive")
  out="$scratch/out/${name%.zip}"
  mkdir -p "$out/linux" "$out/windows"
  options=(-q -o)
  case $name in aes*) options+=(-P velmora) ;; esac
  linux_status=0
  windows_status=0
  "$linux_unzip" "${options[@]}" -d "$out/linux" "$archive" >"$out/linux.log" 2>&1 || linux_status=$?
  "$wine" "$exe" "${options[@]}" -d "$out/windows" "$archive" >"$out/windows.log" 2>&1 || windows_status=$?
  verdict=ok
  if [ "$linux_status" != "$windows_status" ]; then
    verdict="exit status $windows_status under Wine, $linux_status on Linux"
  elif [ "$windows_status" = 81 ] && [ "$not_yet" != "${not_yet/ $name /}" ]; then
    verdict="ok (its method is refused as not decoded yet, on both)"
  elif [ "$windows_status" != 0 ]; then
    verdict="failed (exit status $windows_status)"
  elif ! diff -r "$out/linux" "$out/windows" >/dev/null; then
    verdict="output differs from Linux"
  else
    # Every entry 7-Zip lists in the manifest, as the file it was made from.
    while read -r _ entry _; do
      if ! cmp -s "$out/windows/$entry" "$scratch/data/$entry"; then
        verdict="$entry is not the file the archive was made from"
        break
      fi
    done < <(grep "^$name " tests/zip/archives-7zip/MANIFEST)
  fi
  echo "vr_unzip.exe archives-7zip/$name: $verdict"
  if [ "${verdict#ok}" != "$verdict" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    report "wine vr_unzip.exe ${options[*]} -d DIR $name" "$out/windows.log" "$windows_status"
    report "vr_unzip ${options[*]} -d DIR $name (Linux)" "$out/linux.log" "$linux_status"
    diff -r "$out/linux" "$out/windows" 2>&1 | head -5 | sed 's/^/    /' || true
  fi
done
echo "7-Zip archives: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
