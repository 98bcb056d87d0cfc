// zlib as the oracle's encoder: raw deflate streams (no zlib header) for the
// decoders and the archives that the tests build.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace orv::testing {

// `input` deflated by zlib with the given level, strategy and memory level.
inline std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& input, int level = 6,
                                            int strategy = Z_DEFAULT_STRATEGY, int mem_level = 8) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy), Z_OK);
  // The bound holds for every level and memory level; the margin is cheap.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace orv::testing
