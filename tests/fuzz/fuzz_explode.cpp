// libFuzzer target for explode. The first byte chooses the variant (flag
// bits 1 and 2), the next two the uncompressed size (kept small so every
// input runs fast); the rest is the compressed stream. Each input is decoded
// twice, to check that reading ahead never shows (ReadAheadOracle.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/fuzz/ReadAheadOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t flags = data[0] & 6;
  const std::int32_t uncompressed = data[1] | (data[2] << 8);
  orv::testing::CheckReadAhead(std::vector<std::uint8_t>(data + 3, data + size), uncompressed,
                               [flags](orv::ExtractContext& ctx) { orv::DecodeImploded(ctx, flags); });
  return 0;
}
