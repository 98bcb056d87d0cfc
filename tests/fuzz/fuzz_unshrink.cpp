// libFuzzer target for unshrink: the whole input is the compressed stream
// (unshrink runs until its input ends, so it needs no size). Each input is
// decoded twice, to check that reading ahead never shows (ReadAheadOracle.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/fuzz/ReadAheadOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::testing::CheckReadAhead(std::vector<std::uint8_t>(data, data + size), 0,
                               [](orv::ExtractContext& ctx) { orv::DecodeShrunk(ctx); });
  return 0;
}
