// What the LZMA and xz fuzz targets share on top of FuzzHost.h: their
// limits, an entry decoded through RunDecoder as the component decodes it,
// the test of which outcomes liblzma cannot be held to, and the loop that
// drives liblzma to the end of its output with the same cap as ours.
#pragma once

#include <lzma.h>

#include <algorithm>

#include "archive/err_msgs.h"
#include "archive/zip/EntryDecoding.h"
#include "tests/fuzz/FuzzHost.h"

namespace fuzzing {

// Output beyond this ends the entry with a failed write; the reference is
// cut at the same size and the comparison skipped.
constexpr std::size_t kMaxOutput = std::size_t{4} << 20;
// The fuzzers' memory limit for declared dictionaries.
constexpr std::uint64_t kMaxMemory = std::uint64_t{16} << 20;

// Decodes the entry twice (in one piece and a byte per read), which must
// agree on the errors, the progress reports and the output.
inline Outcome DecodeEntryTwice(std::uint16_t method, std::uint16_t flags, std::int64_t uncompressed_size,
                                const std::uint8_t* data, std::size_t size) {
  Entry entry(data, size);
  entry.uncompressed_size = uncompressed_size;
  entry.max_memory = kMaxMemory;
  entry.output_limit = kMaxOutput;
  entry.same_writes = false;
  return DecodeTwice(entry, [&](orv::ExtractContext& ctx) {
    orv::EntryCoding coding;
    coding.compressed_size = static_cast<std::int64_t>(size);
    coding.uncompressed_size = uncompressed_size;
    coding.method = method;
    coding.flags = flags;
    orv::RunDecoder(ctx, coding);
  });
}

// Whether an outcome is one the reference cannot be held to: a size or
// memory limit of ours, or something we refuse as unsupported.
inline bool OutsideComparison(const Outcome& o) {
  for (int e : o.errors)
    if (e == orv::msg::kDecoderMemoryLimit || e == orv::msg::kUnsupportedMethod ||
        e == orv::msg::kErrorWritingFile)
      return true;
  return o.too_big;
}

// Runs an initialised liblzma stream over `size` bytes at `in` into `out`,
// which grows as output comes, up to kMaxOutput; ends the stream and
// returns the last lzma_code result (LZMA_OK: stopped at the cap).
inline lzma_ret DecodeToEnd(lzma_stream& strm, const std::uint8_t* in, std::size_t size,
                            std::vector<std::uint8_t>& out) {
  out.assign(1 << 16, 0);
  strm.next_in = in;
  strm.avail_in = size;
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret;
  for (;;) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret != LZMA_OK || strm.avail_out > 0) break;
    const std::size_t used = out.size();
    if (used >= kMaxOutput) break;
    out.resize(std::min(used * 2, kMaxOutput));
    strm.next_out = out.data() + used;
    strm.avail_out = out.size() - used;
  }
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return ret;
}

}  // namespace fuzzing
