// The LZMA decoder (method 14) against liblzma's LZMA1 encoder: streams with
// and without the end marker, several lc/lp/pb settings and dictionaries,
// handed to the decoder whole and a few bytes per read, must give back the
// input with no message. Then what ZIP's flags allow and forbid, damaged
// streams, the memory limit and Cancel.
#include <gtest/gtest.h>

#include "archive/err_msgs.h"
#include "tests/decoders/LzmaTestSupport.h"

namespace orv {
namespace {

using namespace orv::testing;

constexpr std::uint16_t kMethodLzma = 14;
constexpr std::uint16_t kEndMarkerFlag = 0x02;

TEST(LzmaDecoder, DecodesWhatLiblzmaEncodes) {
  const LzmaSettings settings[] = {
      {1u << 20, 3, 0, 2, 6},  // the usual
      {1u << 16, 3, 0, 2, 7},  // a dictionary the larger inputs cross
      {4096, 0, 2, 0, 1},      // the smallest dictionary
      {1u << 18, 4, 0, 4, 6},
      {1u << 18, 1, 3, 1, 3},
      {1u << 18, 0, 4, 2, 6},
  };
  const auto inputs = Inputs();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& input = inputs[i];
    for (std::size_t k = 0; k < std::size(settings); ++k) {
      const auto& s = settings[k];
      // Each input meets each setting once, with or without the marker in
      // a checkerboard, so every setting and every input sees both.
      for (const bool marker : {(i + k) % 2 == 0}) {
        SCOPED_TRACE(input.name + " dict " + std::to_string(s.dictionary) + " lc/lp/pb " + std::to_string(s.lc) +
                     std::to_string(s.lp) + std::to_string(s.pb) + (marker ? " with marker" : " sized"));
        const Bytes entry = ZipLzma(input.data, s, marker);
        EntryOptions o;
        o.flags = marker ? kEndMarkerFlag : 0;
        const EntryResult r = DecodeEntry(kMethodLzma, entry, static_cast<std::int64_t>(input.data.size()), o);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.output == input.data);
        ASSERT_FALSE(r.progress.empty());
        EXPECT_EQ(r.progress.back(), 100);
      }
    }
  }
}

TEST(LzmaDecoder, ReadsTheSameFromShortReads) {
  const Bytes data = Inputs()[4].data;  // text
  const Bytes entry = ZipLzma(data, {}, true);
  for (const std::size_t chunk : {1, 3, 4096}) {
    EntryOptions o;
    o.flags = kEndMarkerFlag;
    o.max_read = chunk;
    const EntryResult r = DecodeEntry(kMethodLzma, entry, static_cast<std::int64_t>(data.size()), o);
    EXPECT_TRUE(r.errors.empty()) << chunk;
    EXPECT_TRUE(r.output == data) << chunk;
  }
}

// The entry's size decides where a stream without bit 1 ends; a marker is
// accepted there too (as the specification's decoder does), and nowhere
// else.
TEST(LzmaDecoder, EndMarkerAndSizeRules) {
  const Bytes data = Inputs()[4].data;
  const auto size = static_cast<std::int64_t>(data.size());
  const Bytes with_marker = ZipLzma(data, {}, true);
  const Bytes without_marker = ZipLzma(data, {}, false);
  struct Case {
    const char* name;
    const Bytes* entry;
    std::uint16_t flags;
    std::int64_t declared_size;
    bool ok;
  } cases[] = {
      {"marker at the size, bit 1 clear", &with_marker, 0, size, true},
      {"marker, bit 1 set, size unknown to the stream", &with_marker, kEndMarkerFlag, size, true},
      {"no marker, bit 1 set", &without_marker, kEndMarkerFlag, size, false},
      {"marker before the declared size", &with_marker, 0, size + 10, false},
      {"no marker, size too large", &without_marker, 0, size + 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryOptions o;
    o.flags = c.flags;
    o.uncompressed_size = c.declared_size;
    const EntryResult r = DecodeEntry(kMethodLzma, *c.entry, size, o);
    if (c.ok) {
      EXPECT_TRUE(r.errors.empty());
      EXPECT_TRUE(r.output == data);
    } else {
      EXPECT_EQ(r.errors, std::vector<int>{msg::kBadBlock});
    }
  }
  // A declared size below the data ends the stream early: the output is cut
  // and the range decoder stands elsewhere than finished, so no marker can
  // follow.
  EntryOptions o;
  o.uncompressed_size = size - 100;
  const EntryResult r = DecodeEntry(kMethodLzma, without_marker, size, o);
  EXPECT_EQ(r.errors, std::vector<int>{msg::kBadBlock});
}

TEST(LzmaDecoder, DamagedStreamsFailTheEntry) {
  const Bytes data = Inputs()[6].data;  // crosses a 64 KiB dictionary
  LzmaSettings s;
  s.dictionary = 1u << 16;
  const Bytes good = ZipLzma(data, s, true);
  struct Damage {
    std::string name;
    Bytes entry;
  };
  std::vector<Damage> table;
  for (const std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{12}, good.size() / 2,
                                 good.size() - 1}) {
    table.push_back({"cut to " + std::to_string(keep), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep))});
  }
  Bytes bad_props = good;
  bad_props[4] = 225;
  table.push_back({"properties out of range", bad_props});
  Bytes bad_props_size = good;
  bad_props_size[2] = 4;
  table.push_back({"properties size 4", bad_props_size});
  Bytes bad_first = good;
  bad_first[9] = 1;
  table.push_back({"first range byte not zero", bad_first});
  std::uint32_t x = 99;
  for (int i = 0; i < 40; ++i) {
    Bytes flipped = good;
    const std::size_t at = 10 + NextRandom(x) % (good.size() - 10);
    flipped[at] ^= static_cast<std::uint8_t>(1u << (NextRandom(x) % 8));
    table.push_back({"bit flipped at " + std::to_string(at), flipped});
  }
  const std::uint32_t good_crc = DecodeEntry(kMethodLzma, good, static_cast<std::int64_t>(data.size()),
                                             {kEndMarkerFlag})
                                     .crc;
  for (const auto& d : table) {
    for (const std::uint16_t flags : {kEndMarkerFlag, std::uint16_t{0}}) {
      SCOPED_TRACE(d.name + (flags ? " with marker" : " sized"));
      EntryOptions o;
      o.flags = flags;
      const EntryResult r = DecodeEntry(kMethodLzma, d.entry, static_cast<std::int64_t>(data.size()), o);
      // The entry fails: an error, or output the entry's CRC rejects.
      EXPECT_TRUE(!r.errors.empty() || r.crc != good_crc);
      for (int e : r.errors) EXPECT_EQ(e, msg::kBadBlock);
    }
  }
}

TEST(LzmaDecoder, RefusesADictionaryAboveTheLimitBeforeDecoding) {
  const Bytes data = Inputs()[4].data;
  LzmaSettings s;
  s.dictionary = 8u << 20;
  const Bytes entry = ZipLzma(data, s, true);
  EntryOptions o;
  o.flags = kEndMarkerFlag;
  o.max_memory = 4u << 20;
  const EntryResult refused = DecodeEntry(kMethodLzma, entry, static_cast<std::int64_t>(data.size()), o);
  EXPECT_EQ(refused.errors, std::vector<int>{msg::kDecoderMemoryLimit});
  EXPECT_TRUE(refused.output.empty());
  // The declared size counts, not what a small entry would take of it.
  const Bytes small = ZipLzma({'x'}, s, true);
  EXPECT_EQ(DecodeEntry(kMethodLzma, small, 1, o).errors, std::vector<int>{msg::kDecoderMemoryLimit});
  o.max_memory = 8u << 20;
  const EntryResult allowed = DecodeEntry(kMethodLzma, entry, static_cast<std::int64_t>(data.size()), o);
  EXPECT_TRUE(allowed.errors.empty());
  EXPECT_TRUE(allowed.output == data);
}

TEST(LzmaDecoder, CancelEndsTheEntryQuietly) {
  const Bytes data = Inputs()[3].data;  // random: the compressed size follows the output
  const Bytes entry = ZipLzma(data, {}, true);
  EntryOptions o;
  o.flags = kEndMarkerFlag;
  o.cancel_at_percent = 30;
  o.max_read = 1000;
  const EntryResult r = DecodeEntry(kMethodLzma, entry, static_cast<std::int64_t>(data.size()), o);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_LT(r.output.size(), data.size());
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));
}

}  // namespace
}  // namespace orv
