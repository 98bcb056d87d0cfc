// libFuzzer target for DecodeBzip2, differential against libbz2: the same
// bytes give the same result (the same output, or both fail). The input is
// the entry's compressed data; libbz2 reads it stream after stream as long
// as another "BZh" and a level digit follow, as our decoder does. Inputs
// are decoded a byte per read every other time, so chunked input is
// exercised too; the sanitizers watch memory.
#include <bzlib.h>

#include "tests/fuzz/FuzzHost.h"

namespace {

// More output than this is not followed further (by either side).
constexpr std::size_t kOutputLimit = std::size_t{16} << 20;

bool LibBz2(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out) {
  std::size_t at = 0;
  bool first = true;
  while (first || (size - at >= 4 && in[at] == 'B' && in[at + 1] == 'Z' && in[at + 2] == 'h' && in[at + 3] >= '1' &&
                   in[at + 3] <= '9')) {
    first = false;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + at));
    s.avail_in = static_cast<unsigned int>(size - at);
    int r;
    static char buf[1 << 16];
    do {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      r = BZ2_bzDecompress(&s);
      out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (r == BZ_OK && out.size() <= kOutputLimit && (s.avail_in > 0 || s.avail_out == 0));
    at = size - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    if (r != BZ_STREAM_END) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzzing::Entry entry(data, size);
  entry.output_limit = kOutputLimit;
  const fuzzing::Outcome ours = fuzzing::Decode(entry, (size & 1) ? 1 : 0, orv::DecodeBzip2);
  std::vector<std::uint8_t> theirs;
  const bool ok = LibBz2(data, size, theirs);
  // Not compared past the limit. Below it ours is held to libbz2 even when
  // our output was cut at the limit: that is a difference in length.
  if (theirs.size() > kOutputLimit) return 0;
  if (ok == ours.failed()) std::abort();
  if (ok && theirs != ours.output) std::abort();
  return 0;
}
