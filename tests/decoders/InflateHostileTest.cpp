// Inflate on damaged streams: a few thousand deterministic mutations of
// valid streams (flipped bits, overwritten, inserted and dropped bytes,
// truncation). Each must end without touching memory it does not own (the
// sanitizer build watches), leave the same trace on the quiet fast path as
// on the byte-at-a-time path, and, where zlib also accepts the stream,
// produce zlib's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/decoders/InflateTestSupport.h"
#include "tests/support/ZlibDeflate.h"

namespace orv {
namespace {

using testing::InflateRun;
using testing::RawDeflate;
using Bytes = std::vector<std::uint8_t>;

// zlib's verdict on a raw stream: the output when it ends properly.
bool ZlibInflate(const Bytes& stream, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  out.assign(1 << 18, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

std::vector<Bytes> Seeds() {
  Bytes text;
  std::mt19937 rng(7);
  static const char* words[] = {"inflate", "window", "block", "code", "table", "the", "of", "a"};
  while (text.size() < 6000) {
    const char* w = words[rng() % 8];
    text.insert(text.end(), w, w + std::strlen(w));
    text.push_back(rng() % 7 == 0 ? '\n' : ' ');
  }
  Bytes mixed(text.begin(), text.begin() + 3000);
  for (int i = 0; i < 800; ++i) mixed.push_back(static_cast<std::uint8_t>(rng()));
  return {RawDeflate(text, 6, Z_DEFAULT_STRATEGY), RawDeflate(text, 9, Z_FIXED),
          RawDeflate(mixed, 1, Z_DEFAULT_STRATEGY), RawDeflate(mixed, 0, Z_DEFAULT_STRATEGY),
          RawDeflate(text, 6, Z_HUFFMAN_ONLY)};
}

Bytes Mutate(Bytes s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !s.empty(); ++i) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0:
      case 1:
        s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        s[at] = static_cast<std::uint8_t>(rng());
        break;
      case 3:
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
        break;
      case 4:
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(InflateHostileTest, MutatedStreamsFailCleanlyAndAlikeOnBothPaths) {
  const auto seeds = Seeds();
  std::mt19937 rng(20261212);
  int accepted_by_both = 0;
  for (int n = 0; n < 3000; ++n) {
    const Bytes stream = Mutate(seeds[static_cast<std::size_t>(n) % seeds.size()], rng);
    InflateRun fast(stream, 5);
    InflateRun slow(stream, 5);
    slow.host.read_chunk = 1;
    fast.Go();
    slow.Go();
    ASSERT_EQ(fast.host.log, slow.host.log) << "mutation " << n;
    ASSERT_TRUE(fast.host.output == slow.host.output) << "mutation " << n;
    ASSERT_EQ(fast.Crc(), slow.Crc());
    ASSERT_LE(fast.host.errors.size(), 2u);
    Bytes expected;
    if (fast.host.errors.empty() && !fast.cancel && ZlibInflate(stream, expected)) {
      ++accepted_by_both;
      ASSERT_TRUE(fast.host.output == expected) << "mutation " << n;
    }
  }
  EXPECT_GT(accepted_by_both, 0);
}

}  // namespace
}  // namespace orv
