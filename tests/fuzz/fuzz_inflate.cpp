// libFuzzer target for Inflate. The first input byte picks the progress step
// and whether Cancel is raised at some report; the rest is the compressed
// entry. Each input is decoded twice: once with the archive handed over in
// one piece (the decoder takes its quiet fast path) and once a byte per read
// (it never can). Both runs must tell the host exactly the same things and
// write the same bytes; the sanitizers watch memory.
//
// To have the decoder itself instrumented for coverage, configure with
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVR_FUZZ=ON -DVR_BUILD_SETUP=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
// and run e.g. build-fuzz/tests/fuzz/fuzz_inflate -max_total_time=60.
#include "tests/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzing::FuzzWithControlByte(data, size, orv::Inflate);
}
