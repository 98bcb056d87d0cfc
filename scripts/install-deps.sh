#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# when any of them is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkgconf
  # WinZip AES on Linux: OpenSSL's libcrypto
  libssl-dev
  # the wizard: Qt 6 Widgets, fonts standing in for Times New Roman and Arial, sound
  qt6-base-dev libgl-dev fonts-liberation alsa-utils xdg-utils
  # tests: GoogleTest, peers used as oracles, headless display; the reference
  # decoders (libbz2, liblzma, libzstd) that only tests and benchmarks link, and
  # the zstd tool that made the Zstandard test archive
  libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev zip unzip 7zip
  libbz2-dev liblzma-dev libzstd-dev zstd
  liblnk-utils binutils-mingw-w64-x86-64 xvfb xauth
  # Windows console checks: a terminal for Wine's console, and the screen rebuilt
  bsdutils python3
  # fuzzing: libFuzzer and the sanitizer runtimes of clang
  clang libclang-rt-14-dev
  # benchmarks; whole extractions against bsdtar, timed and counted in system calls
  libbenchmark-dev libarchive-tools strace time
  # Windows programs: the mingw-w64 cross compiler (posix threads), zlib for
  # its tests, and Wine to run them
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
