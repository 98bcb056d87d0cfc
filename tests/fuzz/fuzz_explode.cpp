// libFuzzer target for explode. The first byte chooses the variant (flag
// bits 1 and 2), the next two the uncompressed size (kept small so every
// input runs fast); the rest is the compressed stream. Each input is decoded
// as usual and as the reference run, which must agree (ReadAheadTrace.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/ReadAheadTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::testing;
  if (size < 3) return 0;
  const std::uint16_t flags = data[0] & 6;
  const std::int32_t uncompressed = data[1] | (data[2] << 8);
  const std::vector<std::uint8_t> compressed(data + 3, data + size);
  const EntryDecoder decode = [flags](orv::ExtractContext& ctx) { orv::DecodeImploded(ctx, flags); };
  // Explode reports 100 once its loop ends.
  if (!SameAsReference(DecodeTraced(compressed, uncompressed, decode, 0),
                       DecodeTraced(compressed, uncompressed, decode, 1), true)) {
    std::abort();  // so that the fuzzer keeps the input
  }
  return 0;
}
