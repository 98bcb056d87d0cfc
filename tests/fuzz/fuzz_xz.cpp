// libFuzzer target for the xz decoder (method 95), differential against
// liblzma. Each input is an entry's data, decoded twice by us (in one piece
// and a byte per read: the same errors, reports and output) and once by
// liblzma's stream decoder with concatenated streams allowed. Where both
// finish, the outputs must be equal; where one fails, so must the other,
// unless we refused the input for a limit or as unsupported (another
// filter, a reserved check type).
#include <lzma.h>

#include <algorithm>
#include <cstdlib>

#include "tests/fuzz/LzmaFuzzSupport.h"

namespace {

bool Reference(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, bool& too_big) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, fuzzing::kMaxMemory * 2, LZMA_CONCATENATED) != LZMA_OK) std::abort();
  out.assign(1 << 16, 0);
  strm.next_in = data;
  strm.avail_in = size;
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret;
  for (;;) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret != LZMA_OK || strm.avail_out > 0) break;
    // Output grows as it comes, up to the cap ours has too.
    const std::size_t used = out.size();
    if (used >= fuzzing::kMaxOutput) break;
    out.resize(std::min(used * 2, fuzzing::kMaxOutput));
    strm.next_out = out.data() + used;
    strm.avail_out = out.size() - used;
  }
  too_big = ret == LZMA_OK || ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_OPTIONS_ERROR;
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const fuzzing::Outcome whole = fuzzing::Decode(95, 0, 0, data, size, 0);
  const fuzzing::Outcome bytewise = fuzzing::Decode(95, 0, 0, data, size, 1);
  if (whole.errors != bytewise.errors || whole.output != bytewise.output || whole.trace != bytewise.trace)
    std::abort();
  if (fuzzing::OutsideComparison(whole)) return 0;
  std::vector<std::uint8_t> ref;
  bool ref_limited = false;
  const bool ref_ok = Reference(data, size, ref, ref_limited);
  if (ref_limited) return 0;
  const bool ours_ok = whole.errors.empty();
  if (ours_ok != ref_ok) std::abort();
  if (ours_ok && whole.output != ref) std::abort();
  return 0;
}
