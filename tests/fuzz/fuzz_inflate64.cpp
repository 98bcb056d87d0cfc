// libFuzzer target for Inflate64 (Deflate64): fuzz_inflate's harness over
// the other format. The first input byte picks the progress step and
// whether Cancel is raised at some report; the rest is the compressed entry,
// decoded in one piece and a byte per read, which must tell the host exactly
// the same things and write the same bytes; the sanitizers watch memory.
// Configured for coverage of the decoder as fuzz_inflate says.
#include "tests/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::FuzzWithControlByte(data, size, orv::Inflate64);
}
