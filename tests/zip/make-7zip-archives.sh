#!/usr/bin/env bash
# Makes the archives of tests/zip/archives-7zip/ with 7-Zip (7zz) and the
# zstd tool, from data this script generates itself, so that the component's
# tests can check what today's writers make without 7-Zip at test time. The
# archives are committed; run this again only to change them:
#
#   tests/zip/make-7zip-archives.sh
#
# Each archive holds the same three files:
#   text.txt    256 KiB of numbered lines of English-like text
#   binary.bin  128 KiB of records: counters, repeated tags, a pseudo-random
#               word (a 32-bit linear congruential generator) per record
#   empty.dat   nothing
# SevenZipArchivesTest.cpp makes the same data with the same rules and
# compares every extracted file with it byte for byte; MANIFEST lists each
# entry's size and CRC-32 as 7-Zip extracts it, checked here after writing.
#
# 7-Zip's ZIP writer takes -mm=Deflate64, BZip2, LZMA, PPMd and XZ (methods 9,
# 12, 14, 98 and 95) and -mem=AES128 / AES256 (method 99 over deflate). It
# writes no Zstandard, so zstd.zip is built here: each file compressed by the
# zstd tool (one frame with its content checksum) and wrapped as method 93
# by the small writer below. The password of the AES archives is "velmora".
#
#   tests/zip/make-7zip-archives.sh --data DIR
#
# only writes the three files into DIR (which must exist), for checks that
# compare what an extractor makes of the archives with the files they were
# made from (scripts/test-windows-7zip.sh); that needs python3 alone.
set -euo pipefail

# The three files, into the folder $1.
make_data() {
python3 - "$1" <<'PY'
import sys, os
out = sys.argv[1]
words = ["archive", "entry", "folder", "window", "setup", "product", "install", "music"]
text = bytearray()
i = 0
while len(text) < 256 * 1024:
    text += ("line %d: the %s of the %s holds %d bytes\n" % (i, words[i % 8], words[(i * 5 + 3) % 8], (i * 7919) % 10007)).encode()
    i += 1
del text[256 * 1024:]
binary = bytearray()
x = 12345
r = 0
while len(binary) < 128 * 1024:
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    binary += r.to_bytes(4, "little") + b"VRREC\0\0\0" + x.to_bytes(4, "little")
    r += 1
del binary[128 * 1024:]
open(os.path.join(out, "text.txt"), "wb").write(text)
open(os.path.join(out, "binary.bin"), "wb").write(binary)
open(os.path.join(out, "empty.dat"), "wb").close()
PY
touch -d '2024-05-05 13:33:20' "$1"/text.txt "$1"/binary.bin "$1"/empty.dat
}

if [ "${1:-}" = --data ]; then
  make_data "$2"
  exit 0
fi

cd "$(dirname "$0")/archives-7zip"
for tool in 7zz zstd python3; do
  command -v "$tool" >/dev/null || { echo "make-7zip-archives.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_data "$work"

files=(text.txt binary.bin empty.dat)
make7() {  # NAME OPTIONS...
  local name=$1
  shift
  rm -f "$name"
  (cd "$work" && 7zz a -bd -bso0 -tzip "$@" "$OLDPWD/$name" "${files[@]}")
}
make7 deflate64.zip -mm=Deflate64
make7 bzip2.zip -mm=BZip2
make7 lzma.zip -mm=LZMA
make7 ppmd.zip -mm=PPMd
make7 xz.zip -mm=XZ
make7 aes256.zip -mem=AES256 -pvelmora
make7 aes128.zip -mem=AES128 -pvelmora

# Zstandard: method 93, one zstd frame per file. The writer fills the
# headers as the application note lays them out (version needed 6.3).
for f in "${files[@]}"; do zstd -q -19 --check -f "$work/$f" -o "$work/$f.zst"; done
python3 - "$work" zstd.zip "${files[@]}" <<'PY'
import sys, os, struct, zlib
work, name, files = sys.argv[1], sys.argv[2], sys.argv[3:]
dos_time, dos_date = 0x6C2A, 0x58A5
out, central = bytearray(), bytearray()
for f in files:
    plain = open(os.path.join(work, f), "rb").read()
    packed = open(os.path.join(work, f + ".zst"), "rb").read()
    crc = zlib.crc32(plain)
    offset = len(out)
    n = f.encode()
    out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 93, dos_time, dos_date, crc, len(packed), len(plain), len(n), 0) + n + packed
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, 93, dos_time, dos_date, crc, len(packed),
                           len(plain), len(n), 0, 0, 0, 0, 0x20, offset) + n
out += central
out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), len(out) - len(central), 0)
open(name, "wb").write(out)
PY

# The manifest: every entry of every archive as 7-Zip reads it back, which
# must be the data made above. AES entries that 7-Zip writes as AE-2 keep no
# CRC ("-"); the authentication code stands in for it.
expected=$(cd "$work" && for f in "${files[@]}"; do printf '%s %s %08x\n' "$f" "$(stat -c %s "$f")" \
  "$(python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))' "$f")"; done)
{
  echo "# archive entry size crc32 method (made by make-7zip-archives.sh; 7zz $(7zz | sed -n 's/^7-Zip (z) \([^ ]*\).*/\1/p'))"
  for zip in aes128.zip aes256.zip bzip2.zip deflate64.zip lzma.zip ppmd.zip xz.zip zstd.zip; do
    rm -rf "$work/x" && mkdir "$work/x"
    7zz x -bd -bso0 -pvelmora -o"$work/x" "$zip"
    got=$(cd "$work/x" && for f in "${files[@]}"; do printf '%s %s %08x\n' "$f" "$(stat -c %s "$f")" \
      "$(python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], "rb").read()))' "$f")"; done)
    [ "$got" = "$expected" ] || { echo "make-7zip-archives.sh: $zip does not extract to the data" >&2; exit 1; }
    7zz l -slt -pvelmora "$zip" | awk -v zip="$zip" '
      /^Path = / { path = substr($0, 8); crc = "-" }
      /^Size = / { size = $3 }
      /^CRC = / { if ($3 != "") crc = tolower($3) }
      /^Method = / { sub(/^Method = /, ""); gsub(/ /, "_"); if (path != zip) print zip, path, size, crc, $0 }'
  done
} >MANIFEST
ls -l ./*.zip
