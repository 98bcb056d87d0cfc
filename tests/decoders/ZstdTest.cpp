// The Zstandard decoder on frames built byte by byte here, and its XXH64:
// what runs wherever the tests run, Wine included, since cross builds have
// no libzstd to make frames with (ZstdDifferentialTest.cpp has those).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/Xxh64.h"
#include "archive/err_msgs.h"
#include "tests/support/MemoryHost.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryHost;

struct Outcome {
  Bytes output;
  std::vector<int> errors;
};

Outcome Decode(const Bytes& stream) {
  bool cancel = false;
  MemoryHost host(stream);
  host.cancel_flag = &cancel;
  ExtractContext ctx(host, cancel);
  ctx.BeginEntry(static_cast<std::int64_t>(stream.size()), 0, false, 5);
  try {
    DecodeZstd(ctx);
  } catch (const MemoryHost::Raised&) {
  }
  return {host.output, host.errors};
}

std::uint32_t NextRandom(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

TEST(Xxh64, KnownValues) {
  // Published test values of XXH64 with seed 0.
  Xxh64 h;
  EXPECT_EQ(h.Digest(), 0xEF46DB3751D8E999ULL);
  const std::string abc = "abc";
  h.Update(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  EXPECT_EQ(h.Digest(), 0x44BC2CF5AD770999ULL);
  // Fed in odd pieces, a long input hashes as it does in one.
  Bytes data(1000);
  std::uint32_t x = 7;
  for (auto& b : data) b = static_cast<std::uint8_t>(NextRandom(x));
  Xxh64 whole;
  whole.Update(data.data(), data.size());
  Xxh64 pieces;
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 2 + 1)
    pieces.Update(data.data() + at, std::min(step, data.size() - at));
  EXPECT_EQ(whole.Digest(), pieces.Digest());
}

// A single-segment frame of 6 bytes with checksum: a raw block "abc", then a
// last RLE block of three 'x'; a skippable frame before it.
Bytes RawAndRleFrame() {
  Bytes f = {0x50, 0x2A, 0x4D, 0x18, 2, 0, 0, 0, 'h', 'i',   // skippable frame
             0x28, 0xB5, 0x2F, 0xFD, 0x24, 6,                // frame header
             3 << 3, 0, 0, 'a', 'b', 'c',                    // raw block
             3 << 3 | 1 << 1 | 1, 0, 0, 'x'};                // last RLE block
  Xxh64 h;
  const std::string content = "abcxxx";
  h.Update(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  const std::uint64_t digest = h.Digest();
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(digest >> (8 * i)));
  return f;
}

TEST(ZstdFrames, RawAndRleBlocksWithTheirChecksum) {
  const Outcome got = Decode(RawAndRleFrame());
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(std::string(got.output.begin(), got.output.end()), "abcxxx");

  Bytes wrong = RawAndRleFrame();
  wrong.back() ^= 1;
  EXPECT_EQ(Decode(wrong).errors, std::vector<int>{msg::kFileFailsCrc});
  Bytes cut = RawAndRleFrame();
  cut.pop_back();
  EXPECT_EQ(Decode(cut).errors, std::vector<int>{msg::kBadBlock});
  // One byte more than the declared content size.
  Bytes longer = RawAndRleFrame();
  longer[longer.size() - 8] = 4 << 3 | 1 << 1 | 1;
  EXPECT_EQ(Decode(longer).errors, std::vector<int>{msg::kBadBlock});
}

// A frame of no content may still hold blocks of no bytes, raw and RLE,
// which write nothing to a buffer that the frame never needed.
TEST(ZstdFrames, AnEmptyFrameWithEmptyBlocksDecodesToNothing) {
  const Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0,  // single segment, content size 0
                   0, 0, 0,                          // empty raw block
                   1 | 1 << 1, 0, 0, 'x'};           // empty last RLE block
  const Outcome got = Decode(f);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_TRUE(got.output.empty());
}

// A frame header built byte by byte: descriptor, window descriptor,
// dictionary ID, then an empty last raw block.
Bytes HandMadeFrame(std::uint8_t descriptor, std::uint8_t window, const Bytes& dictionary_id) {
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, descriptor, window};
  for (std::uint8_t b : dictionary_id) f.push_back(b);
  for (std::uint8_t b : {0x01, 0x00, 0x00}) f.push_back(b);
  return f;
}

TEST(ZstdRefused, AFrameNeedingADictionaryIsAnUnsupportedMethod) {
  const Outcome got = Decode(HandMadeFrame(0x02, 0x00, {0x34, 0x12}));
  EXPECT_EQ(got.errors, std::vector<int>{msg::kUnsupportedMethod});
  EXPECT_TRUE(got.output.empty());
  // A dictionary field holding 0 names no dictionary.
  EXPECT_TRUE(Decode(HandMadeFrame(0x01, 0x00, {0x00})).errors.empty());
}

TEST(ZstdRefused, AHugeDeclaredWindowIsRefusedUnderTheDefaultLimit) {
  // A window descriptor of 2^41 bytes.
  EXPECT_EQ(Decode(HandMadeFrame(0x00, 0xF8, {})).errors, std::vector<int>{msg::kDecoderMemoryLimit});
  // The window of a single-segment frame is its content size: 2^40 here.
  const Outcome single = Decode({0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 0, 1, 0, 0, 0x01, 0x00, 0x00});
  EXPECT_EQ(single.errors, std::vector<int>{msg::kDecoderMemoryLimit});
}

}  // namespace
}  // namespace orv
