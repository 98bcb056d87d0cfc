// The oracle that explode's and unshrink's fuzzers share: a decoder may read
// ahead of its bit reader only where the host cannot tell, so every input is
// decoded twice - once as usual, once with a progress report due on every
// fetch and the archive delivered a byte at a time, which leaves no room to
// read ahead - and the two must write, report and fail alike.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/support/MemoryHost.h"

namespace orv::testing {

struct ReadAheadTrace {
  std::vector<std::uint8_t> output;
  std::vector<int> errors;
  std::vector<std::int32_t> flushes;
  std::int32_t out_count_at_probe = -1;

  bool operator==(const ReadAheadTrace&) const = default;
};

inline ReadAheadTrace DecodeForOracle(const std::vector<std::uint8_t>& compressed, std::int32_t uncompressed,
                                      bool byte_at_a_time, const std::function<void(ExtractContext&)>& decode) {
  MemoryExtraction m(compressed, uncompressed);
  ReadAheadTrace t;
  // Both runs report when a usual step of bytes is left; the bytes written
  // by then show where the reader stood.
  const std::int32_t probe = m.ctx.StepBytes > 0 ? m.ctx.StepBytes : -1;
  if (byte_at_a_time) {
    m.ctx.StepBytes = 1;
    m.host.max_read = 1;
  }
  m.host.on_progress = [&](std::uint8_t) {
    if (m.ctx.BytesLeft == probe) t.out_count_at_probe = m.ctx.OutCount;
  };
  try {
    decode(m.ctx);
  } catch (const MemoryHost::Raised&) {
  }
  m.ctx.FlushWindow();
  t.output = m.host.output;
  t.errors = m.host.errors;
  t.flushes = m.host.flushes;
  return t;
}

// Aborts, so that the fuzzer keeps the input, when the two runs differ.
inline void CheckReadAhead(const std::vector<std::uint8_t>& compressed, std::int32_t uncompressed,
                           const std::function<void(ExtractContext&)>& decode) {
  if (!(DecodeForOracle(compressed, uncompressed, false, decode) ==
        DecodeForOracle(compressed, uncompressed, true, decode))) {
    std::abort();
  }
}

}  // namespace orv::testing
