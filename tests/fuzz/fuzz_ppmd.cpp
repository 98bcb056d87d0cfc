// libFuzzer target for DecodePpmd (method 98). PPMd has no reference library
// to compare with, so the target holds the decoder to itself: each input is
// decoded in one piece and a byte per read, which must tell the host the
// same things and write the same bytes, and the sanitizers watch memory.
// The first input byte picks the progress step and whether Cancel is raised
// at some report; the next two give the entry's uncompressed size in units
// of 4 bytes; the rest is the entry's data, ZIP's 2-byte header first. The
// header's model size is held to 1 or 2 MB (its lowest bit kept), so that
// every input exercises the model rather than the allocation of up to 256 MB
// twice; a model that small fills, and is restarted or cut off, soonest.
#include "tests/fuzz/FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  const std::uint8_t control = data[0];
  std::vector<std::uint8_t> entry_data(data + 3, data + size);
  if (entry_data.size() >= 2) {
    entry_data[0] &= 0x1F;
    entry_data[1] &= 0xF0;
  }
  fuzzing::Entry entry(entry_data.data(), entry_data.size());
  entry.uncompressed_size = static_cast<std::int64_t>(data[1] | data[2] << 8) * 4;
  entry.progress_step = static_cast<std::uint8_t>(5 + (control % 5) * 5);
  entry.cancel_at = (control & 0x80) ? (control & 0x7F) : -1;
  fuzzing::DecodeTwice(entry, orv::DecodePpmd);
  return 0;
}
