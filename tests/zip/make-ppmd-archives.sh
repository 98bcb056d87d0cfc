#!/usr/bin/env bash
# Makes the small PPMd archives of tests/zip/archives-ppmd/ with 7-Zip (7zz)
# from data this script generates itself, so that the PPMd decoder's tests
# (tests/decoders/PpmdTest.cpp) check what 7-Zip writes without 7-Zip at
# test time. The archives are committed; run this again only to change them:
#
#   tests/zip/make-ppmd-archives.sh
#
# The data (PpmdTest.cpp makes the same with the same rules):
#   lines.txt    12 KiB of numbered lines of English-like text
#   records.bin  8 KiB of 2-byte counters, a run of 0 to 6 copies of a
#                pseudo-random byte and the bytes 00 FF, record after record
#   coin.txt     64000 letters A and B drawn by the top bit of a 32-bit linear
#                congruential generator (seed 7): nearly incompressible to an
#                order-16 model, it fills a 1 MB model within its first
#                60000 bytes, so the model is restored once
# and the archives:
#   o2.zip       lines.txt, records.bin at order 2, 1 MB
#   o6.zip       lines.txt, records.bin at order 6, 1 MB
#   restart.zip  coin.txt at order 16, 1 MB, restoration 0 (restart)
#   cutoff.zip   coin.txt at order 16, 1 MB, restoration 1 (cut off); 7-Zip
#                writes method 1 at levels 7 and above
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p archives-ppmd
cd archives-ppmd
for tool in 7zz python3; do
  command -v "$tool" >/dev/null || { echo "make-ppmd-archives.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys, os
out = sys.argv[1]
words = ["archive", "entry", "folder", "window", "setup", "product", "install", "music"]
lines = bytearray()
i = 0
while len(lines) < 12 * 1024:
    lines += ("line %d: the %s of the %s holds %d bytes\n" % (i, words[i % 8], words[(i * 5 + 3) % 8], (i * 7919) % 10007)).encode()
    i += 1
del lines[12 * 1024:]
records = bytearray()
x, r = 99, 0
while len(records) < 8 * 1024:
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    records += (r & 0xFFFF).to_bytes(2, "little") + bytes([x >> 24]) * ((x >> 20) % 7) + b"\x00\xff"
    r += 1
del records[8 * 1024:]
coin = bytearray()
x = 7
while len(coin) < 64000:
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    coin.append(b"AB"[x >> 31])
for name, data in (("lines.txt", lines), ("records.bin", records), ("coin.txt", coin)):
    open(os.path.join(out, name), "wb").write(data)
PY
touch -d '2024-05-05 13:33:20' "$work"/*

make7() {  # NAME FILES OPTIONS...
  local name=$1 files=$2
  shift 2
  rm -f "$name"
  (cd "$work" && 7zz a -bd -bso0 -tzip -mm=PPMd "$@" "$OLDPWD/$name" $files)
  # 7-Zip must read back what it wrote.
  rm -rf "$work/x" && mkdir "$work/x"
  7zz x -bd -bso0 -o"$work/x" "$name"
  for f in $files; do cmp -s "$work/$f" "$work/x/$f" || { echo "make-ppmd-archives.sh: $name: $f differs" >&2; exit 1; }; done
}
make7 o2.zip "lines.txt records.bin" -mx=5 -mo=2 -mmem=1m
make7 o6.zip "lines.txt records.bin" -mx=5 -mo=6 -mmem=1m
make7 restart.zip coin.txt -mx=5 -mo=16 -mmem=1m
make7 cutoff.zip coin.txt -mx=9 -mo=16 -mmem=1m
ls -l ./*.zip
