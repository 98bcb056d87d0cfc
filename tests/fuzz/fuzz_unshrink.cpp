// libFuzzer target for unshrink: the whole input is the compressed stream
// (unshrink runs until its input ends, so it needs no size). Each input is
// decoded as usual and as the reference run, which must agree
// (ReadAheadTrace.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/ReadAheadTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::testing;
  const std::vector<std::uint8_t> compressed(data, data + size);
  const EntryDecoder decode = [](orv::ExtractContext& ctx) { orv::DecodeShrunk(ctx); };
  if (!SameAsReference(DecodeTraced(compressed, 0, decode, 0), DecodeTraced(compressed, 0, decode, 1), false)) {
    std::abort();  // so that the fuzzer keeps the input
  }
  return 0;
}
