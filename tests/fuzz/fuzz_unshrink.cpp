// libFuzzer target for unshrink: the whole input is the compressed stream
// (unshrink runs until its input ends, so it needs no size).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/MemoryHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::testing::MemoryExtraction m(std::vector<std::uint8_t>(data, data + size), 0);
  try {
    orv::DecodeShrunk(m.ctx);
  } catch (const orv::testing::MemoryHost::Raised&) {
  }
  m.ctx.FlushWindow();
  return 0;
}
