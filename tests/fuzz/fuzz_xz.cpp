// libFuzzer target for the xz decoder (method 95), differential against
// liblzma. Each input is an entry's data, decoded twice by us (in one piece
// and a byte per read: the same errors, reports and output) and once by
// liblzma's stream decoder with concatenated streams allowed. Where both
// finish, the outputs must be equal; where one fails, so must the other,
// unless we refused the input for a limit or as unsupported (another
// filter, a reserved check type).
#include <cstdlib>

#include "tests/fuzz/LzmaFuzzSupport.h"

namespace {

bool Reference(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, bool& too_big) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, fuzzing::kMaxMemory * 2, LZMA_CONCATENATED) != LZMA_OK) std::abort();
  const lzma_ret ret = fuzzing::DecodeToEnd(strm, data, size, out);
  too_big = ret == LZMA_OK || ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_OPTIONS_ERROR;
  return ret == LZMA_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const fuzzing::Outcome ours = fuzzing::DecodeEntryTwice(95, 0, 0, data, size);
  if (fuzzing::OutsideComparison(ours)) return 0;
  std::vector<std::uint8_t> ref;
  bool ref_limited = false;
  const bool ref_ok = Reference(data, size, ref, ref_limited);
  if (ref_limited) return 0;
  if (ours.failed() == ref_ok) std::abort();
  if (ref_ok && ours.output != ref) std::abort();
  return 0;
}
