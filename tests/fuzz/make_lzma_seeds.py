#!/usr/bin/env python3
"""Writes the seeds of fuzz_lzma and fuzz_xz (kept in tests/fuzz/corpus/):
xz streams with every check, both branch converters and two streams with
padding, and ZIP LZMA entries with and without the end marker, all made by
Python's lzma module (liblzma), in the input layout each target reads.
The corpus folders also keep the inputs a merge (-merge=1) of the fuzzers'
own corpora found worth keeping (named by their hashes), and
regression_* inputs that once failed.

    tests/fuzz/make_lzma_seeds.py tests/fuzz/corpus
"""
import lzma
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/corpus"
random.seed(1)
words = [b"velmora", b"setup", b"archive", b"the", b"entry", b"folder"]
text = b" ".join(random.choice(words) for _ in range(300))
rnd = bytes(random.getrandbits(8) for _ in range(600))
code = bytes(random.choice([0xE8, 0xE9, 0, 0xFF, 0x8B, random.getrandbits(8)]) for _ in range(800))


def xz(data, **kw):
    return lzma.compress(data, format=lzma.FORMAT_XZ, **kw)


def branch(filter_id):
    return [{"id": filter_id}, {"id": lzma.FILTER_LZMA2, "preset": 1}]


xz_seeds = {
    "empty_crc64": xz(b""),
    "one_byte_none": xz(b"v", check=lzma.CHECK_NONE),
    "text_crc32": xz(text, check=lzma.CHECK_CRC32),
    "text_sha256": xz(text, check=lzma.CHECK_SHA256),
    "random_crc64": xz(rnd),
    "x86_crc64": xz(code, filters=branch(lzma.FILTER_X86)),
    "arm_crc32": xz(code, check=lzma.CHECK_CRC32, filters=branch(lzma.FILTER_ARM)),
    "two_streams_padding": xz(text[:200]) + bytes(4) + xz(b"ab", check=lzma.CHECK_CRC32),
}


def zip_lzma(data, lc=3, lp=0, pb=2, dict_size=1 << 16):
    raw = lzma.compress(data, format=lzma.FORMAT_RAW,
                        filters=[{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}])
    props = bytes([(pb * 5 + lp) * 9 + lc]) + dict_size.to_bytes(4, "little")
    return bytes([9, 20, 5, 0]) + props + raw


def control(marker, size):
    return bytes([1 if marker else 0, size & 255, (size >> 8) & 255])


os.makedirs(os.path.join(out, "fuzz_xz"), exist_ok=True)
os.makedirs(os.path.join(out, "fuzz_lzma"), exist_ok=True)
for name, data in xz_seeds.items():
    with open(os.path.join(out, "fuzz_xz", name), "wb") as f:
        f.write(data)
for name, data, kw in [("empty", b"", {}), ("one_byte", b"v", {}), ("text", text, {}),
                       ("random", rnd, {"dict_size": 4096}), ("code_lc0lp2", code, {"lc": 0, "lp": 2, "pb": 0})]:
    entry = zip_lzma(data, **kw)
    for marker in (True, False):
        with open(os.path.join(out, "fuzz_lzma", name + ("_marker" if marker else "_sized")), "wb") as f:
            f.write(control(marker, len(data)) + entry)
