#!/usr/bin/env bash
# Checks from Linux what the Windows setup left in a Wine prefix after it
# installed the demo product into TARGET (a 64-bit prefix; the setup is a
# 64-bit program, so it writes the registry's 64-bit view and the 64-bit
# System32):
#   - every file of data.res, byte-identical, in TARGET;
#   - Install_Path = TARGET under HKEY_LOCAL_MACHINE\Software\Velmora;
#   - the setup record [MainForm] Path=TARGET in the Windows folder's vr.ini
#     and the product setting [Global] Init_scheme=1..5 in TARGET\vr.ini;
#   - Velmora.lnk and Readme.lnk in the folder Velmora of the user's
#     Start-menu programs, read back with lnkinfo: TARGET\vr.exe and
#     TARGET\readme.txt, each with TARGET as its working folder;
#   - the payloads of the NT family: Unrar.dll in System32, byte-identical to
#     the demo's, and neither of the other two stand-ins in a system folder;
#   - launched.txt in TARGET from the demo's vr.exe, started there by the
#     finish page. The setup does not wait for the program it starts, so the
#     check waits for the file, up to LAUNCH_WAIT seconds (default 30).
# Paths inside the prefix are found without regard to case, as Wine finds
# them. Every check runs and prints one line; the exit status is 1 when any
# failed, 2 when the command line is wrong.
#
#   scripts/check-wine-install.sh [--scheme N] [--not-launched] PREFIX TARGET [ASSETS]
#
# TARGET is the folder exactly as typed in the setup ('C:\Program Files\Velmora').
# ASSETS is the Windows build's folder of setup assets, which holds data.res
# and payload-windows/ (default build/win/resources/setup). --scheme N wants
# that scheme number; --not-launched wants no launched.txt (the finish page's
# check box cleared). The registry is read with `wine reg query`, so the
# prefix's wineserver is started when it is not running.
set -uo pipefail

usage() {
  echo "usage: $0 [--scheme N] [--not-launched] PREFIX TARGET [ASSETS]" >&2
  exit 2
}

scheme=""
launched=yes
while [ $# -gt 0 ]; do
  case $1 in
    --scheme) [ $# -ge 2 ] && [[ $2 =~ ^[1-5]$ ]] || usage; scheme=$2; shift 2 ;;
    --not-launched) launched=no; shift ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] && [ $# -le 3 ] || usage
prefix=$1
typed=$2            # as the setup records it
target=${2%\\}     # for the paths below it
assets=${3:-$(dirname "$0")/../build/win/resources/setup}
[ -d "$prefix/dosdevices" ] || { echo "check-wine-install: $prefix is not a Wine prefix" >&2; exit 2; }
[[ $target =~ ^[A-Za-z]:\\ ]] || { echo "check-wine-install: TARGET must be a full Windows path such as 'C:\\Program Files\\Velmora'" >&2; exit 2; }
[ -f "$assets/data.res" ] || { echo "check-wine-install: no data.res in $assets" >&2; exit 2; }

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}

failures=0
pass() { echo "check-wine-install: ok: $*"; }
fail() {
  echo "check-wine-install: FAILED: $*"
  failures=$((failures + 1))
}

lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }
same_path() { [ "$(lower "$1")" = "$(lower "$2")" ]; }

# The host path of a Windows path in the prefix, each component matched
# without regard to case; fails when one is missing.
host_path() {
  local dir part match
  dir=$(readlink -f "$prefix/dosdevices/$(lower "${1:0:1}"):") || return 1
  IFS='\' read -ra parts <<<"${1:2}"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    if [ -e "$dir/$part" ]; then
      dir=$dir/$part
      continue
    fi
    # -iname takes a pattern: its special characters stand for themselves.
    match=$(find "$dir" -mindepth 1 -maxdepth 1 -iname "$(sed 's/[][*?\\]/\\&/g' <<<"$part")" -print -quit 2>/dev/null)
    [ -n "$match" ] || return 1
    dir=$match
  done
  printf '%s\n' "$dir"
}

# The value of KEY in [SECTION] of a profile file, names without regard to
# case, as GetPrivateProfileStringA reads them.
ini_value() {
  tr -d '\r' <"$1" | awk -v section="$(lower "$2")" -v key="$(lower "$3")" '
    /^[ \t]*\[/ {
      name = $0
      sub(/^[ \t]*\[/, "", name)
      sub(/\][ \t]*$/, "", name)
      inside = tolower(name) == section
      next
    }
    inside && index($0, "=") {
      name = substr($0, 1, index($0, "=") - 1)
      gsub(/^[ \t]+|[ \t]+$/, "", name)
      if (tolower(name) == key) { print substr($0, index($0, "=") + 1); exit }
    }'
}

# A field of lnkinfo's report.
field() { sed -n "s/^[[:space:]]*$1[[:space:]]*: //p" <<<"$2" | head -1; }

# A string value of the registry's 64-bit view, or nothing.
reg_value() {
  "$wine" reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^[[:space:]]*$2[[:space:]]\{1,\}REG_[A-Z_]*[[:space:]]\{1,\}//p" | head -1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The product's files.
target_dir=$(host_path "$target") || target_dir=""
if [ -z "$target_dir" ] || [ ! -d "$target_dir" ]; then
  fail "the installation folder $target does not exist"
else
  unzip -q "$assets/data.res" -d "$scratch/product"
  total=0
  differing=()
  while IFS= read -r -d '' file; do
    relative=${file#"$scratch/product/"}
    total=$((total + 1))
    installed=$(host_path "$target\\${relative//\//\\}") || installed=""
    if [ -z "$installed" ] || ! cmp -s "$file" "$installed"; then differing+=("$relative"); fi
  done < <(find "$scratch/product" -type f -print0)
  if [ "$total" -gt 0 ] && [ ${#differing[@]} -eq 0 ]; then
    pass "the $total files of data.res are in $target, byte for byte"
  else
    fail "${#differing[@]} of the $total files of data.res are missing or differ in $target: ${differing[*]:0:5}"
  fi
fi

# The registry.
install_path=$(reg_value 'HKLM\Software\Velmora' Install_Path)
if [ "$install_path" = "$typed" ]; then
  pass "HKEY_LOCAL_MACHINE\\Software\\Velmora Install_Path = $install_path"
else
  fail "HKEY_LOCAL_MACHINE\\Software\\Velmora Install_Path is '${install_path:-missing}', not '$typed'"
fi

# The two settings files; Wine's Windows folder is C:\windows.
record=$(host_path 'C:\windows\vr.ini') || record=""
path_value=$([ -n "$record" ] && ini_value "$record" MainForm Path)
if [ "$path_value" = "$typed" ]; then
  pass "[MainForm] Path=$path_value in the Windows folder's vr.ini"
else
  fail "[MainForm] Path in the Windows folder's vr.ini is '${path_value:-missing}', not '$typed'"
fi
settings=$(host_path "$target\\vr.ini") || settings=""
scheme_value=$([ -n "$settings" ] && ini_value "$settings" Global Init_scheme)
if [[ $scheme_value =~ ^[1-5]$ ]] && { [ -z "$scheme" ] || [ "$scheme_value" = "$scheme" ]; }; then
  pass "[Global] Init_scheme=$scheme_value in $target\\vr.ini"
else
  fail "[Global] Init_scheme in $target\\vr.ini is '${scheme_value:-missing}', not ${scheme:-1 to 5}"
fi

# The Start-menu links.
programs=$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Programs)
for row in "Velmora.lnk:vr.exe" "Readme.lnk:readme.txt"; do
  link=${row%%:*}
  want="$target\\${row#*:}"
  file=""
  [ -n "$programs" ] && file=$(host_path "$programs\\Velmora\\$link") || file=""
  if [ -z "$file" ]; then
    fail "no $link in the Start-menu folder ${programs:-(unknown)}\\Velmora"
    continue
  fi
  report=$(lnkinfo "$file" 2>&1) || report=""
  local_path=$(field "Local path" "$report")
  working=$(field "Working directory" "$report")
  if same_path "$local_path" "$want" && same_path "$working" "$target"; then
    pass "$link starts $local_path in $working"
  else
    fail "$link starts '${local_path:-?}' in '${working:-?}', not '$want' in '$target'"
  fi
done

# The payloads: on the NT family Unrar.dll alone, in System32.
unrar=$(host_path 'C:\windows\system32\Unrar.dll') || unrar=""
if [ -z "$unrar" ]; then
  fail "Unrar.dll is missing from System32"
elif cmp -s "$unrar" "$assets/payload-windows/Unrar.dll"; then
  pass "Unrar.dll in System32 is the demo's stand-in, byte for byte"
else
  fail "Unrar.dll in System32 is not the demo's stand-in"
fi
for name in Secur32 Svrapi; do
  for folder in system system32 syswow64; do
    found=$(host_path "C:\\windows\\$folder\\$name.dll") || continue
    if cmp -s "$found" "$assets/payload-windows/$name.dll"; then
      fail "the stand-in $name.dll was written into C:\\windows\\$folder, which the NT family never gets"
    fi
  done
done

# The product started by the finish page.
marker="$target_dir/launched.txt"
if [ "$launched" = no ]; then
  if [ -z "$target_dir" ] || [ ! -e "$marker" ]; then
    pass "vr.exe was not started"
  else
    fail "vr.exe was started, though it should not have been"
  fi
elif [ -z "$target_dir" ]; then
  fail "vr.exe was not started (no installation folder)"
else
  for _ in $(seq 1 $((${LAUNCH_WAIT:-30} * 10))); do
    [ -e "$marker" ] && break
    sleep 0.1
  done
  note=""
  [ -e "$marker" ] && note=$(tr -d '\r' <"$marker")
  started=$(sed -n 's/^Program: //p' <<<"$note")
  working=$(sed -n 's/^Working folder: //p' <<<"$note")
  if [ -z "$note" ]; then
    fail "vr.exe did not note a start in $target\\launched.txt within ${LAUNCH_WAIT:-30} s"
  elif same_path "$started" "$target\\vr.exe" && same_path "$working" "$target"; then
    pass "vr.exe was started from $target with it as its working folder"
  else
    fail "launched.txt says '$started' was started in '$working', not '$target\\vr.exe' in '$target'"
  fi
fi

[ "$failures" -eq 0 ]
