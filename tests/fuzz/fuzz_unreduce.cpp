// libFuzzer target for unreduce. The first byte chooses the compression
// factor, the next two the uncompressed size; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/MemoryHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int factor = data[0] % 4 + 1;
  const std::int32_t uncompressed = data[1] | (data[2] << 8);
  orv::testing::MemoryExtraction m(std::vector<std::uint8_t>(data + 3, data + size), uncompressed);
  try {
    orv::DecodeReduced(m.ctx, factor);
  } catch (const orv::testing::MemoryHost::Raised&) {
  }
  m.ctx.FlushWindow();
  return 0;
}
