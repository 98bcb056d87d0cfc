// Unreduce on hand-built streams: the worked escape examples for methods 2
// and 5, the literal 144, back-references into the zero-filled dictionary,
// follower sets of 0, 1 and more than 32 entries, and the stop at the
// uncompressed size. Round trips for all four factors are in
// LegacyRoundTripTest.cpp.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/legacy_encoders/BitWriter.h"
#include "tests/support/legacy_encoders/MiniZip.h"

namespace orv::testing::legacy {
namespace {

// A stream whose follower sets are empty except those given; the
// intermediate bytes are then written as plain 8-bit values.
Bytes PlainStream(const std::vector<std::uint8_t>& intermediate,
                  const std::map<int, std::vector<std::uint8_t>>& sets = {}) {
  BitWriter w;
  for (int j = 255; j >= 0; --j) {
    auto it = sets.find(j);
    const std::size_t n = it == sets.end() ? 0 : it->second.size();
    w.Put(static_cast<std::uint32_t>(n), 6);
    if (n > 0) {
      for (std::uint8_t f : it->second) w.Put(f, 8);
    }
  }
  for (std::uint8_t c : intermediate) w.Put(c, 8);
  return w.Bytes();
}

// 300 bytes that never contain the escape, so each position is known.
Bytes Prefix() {
  Bytes p(300);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i % 100);
  return p;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes CopyFrom(const Bytes& out, std::size_t distance, std::size_t length) {
  Bytes r = out;
  std::size_t src = r.size() - distance;
  for (std::size_t i = 0; i < length; ++i) r.push_back(r[src + i]);
  return r;
}

TEST(Unreduce, WorkedEscapeExamples) {
  const Bytes prefix = Prefix();
  // Method 2: V = 0x85, length 5 + 3, distance (1 * 256) + 0x10 + 1 = 273.
  const Bytes two = CopyFrom(prefix, 273, 8);
  const Decoded d2 = DecodeMethod(2, 0, PlainStream(Concat(prefix, {144, 0x85, 0x10})),
                                  static_cast<std::int32_t>(two.size()));
  EXPECT_EQ(d2.output, two);

  // Method 5: V = 0x1F; the length bits are the mask value, so the next
  // byte adds 20: length 35 + 3 from distance (1 * 256) + 7 + 1 = 264.
  const Bytes five = CopyFrom(prefix, 264, 38);
  const Decoded d5 = DecodeMethod(5, 0, PlainStream(Concat(prefix, {144, 0x1F, 20, 7})),
                                  static_cast<std::int32_t>(five.size()));
  EXPECT_EQ(d5.output, five);
}

TEST(Unreduce, EscapesAndTheZeroFilledDictionary) {
  struct Case {
    const char* name;
    int method;
    std::vector<std::uint8_t> intermediate;
    Bytes output;
  };
  const Case cases[] = {
      {"144 0 is a literal 144", 3, {'a', 144, 0, 'b'}, {'a', 144, 'b'}},
      {"a reference at the start copies zeros", 2, {144, 0x05, 0x00, 'c'}, {0, 0, 0, 0, 0, 0, 0, 0, 'c'}},
      // Factor 4, distance 1, length 3 + 3: the one byte repeats.
      {"an overlapping reference repeats", 5, {'r', 144, 0x03, 0x00}, Bytes(7, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeMethod(static_cast<std::uint16_t>(c.method), 0, PlainStream(c.intermediate),
                                   static_cast<std::int32_t>(c.output.size()));
    EXPECT_EQ(d.output, c.output);
    EXPECT_TRUE(d.errors.empty());
  }
}

TEST(Unreduce, FollowerSets) {
  // Byte 0 (the state at the start) has one follower, 'X'; 'X' has none,
  // so after it 8 plain bits follow with no flag bit.
  {
    BitWriter w;
    for (int j = 255; j >= 0; --j) {
      w.Put(j == 0 ? 1 : 0, 6);
      if (j == 0) w.Put('X', 8);
    }
    w.PutBit(0);  // a follower
    w.PutBit(0);  // index 0 of 1
    w.Put('Y', 8);
    const Decoded d = DecodeMethod(4, 0, w.Bytes(), 2);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "XY");
  }
  // A damaged count of 40: the index takes 6 bits; followers past the 32
  // a record holds read as 0.
  {
    BitWriter w;
    for (int j = 255; j >= 0; --j) {
      w.Put(j == 'a' ? 40 : j == 0 ? 1 : 0, 6);
      if (j == 'a') {
        for (int i = 0; i < 40; ++i) w.Put(static_cast<std::uint32_t>('A' + i), 8);
      }
      if (j == 0) w.Put('a', 8);
    }
    w.Put(0, 2);         // from 0: follower 0, 'a'
    w.PutBit(0);         // from 'a': a follower...
    w.Put(3, 6);         // ...number 3, 'D'
    w.Put(0x44, 8);      // from 'D' (no followers): 'D' again
    w.Put('a', 8);       // 'a' plain
    w.PutBit(0);
    w.Put(35, 6);        // beyond the stored 32
    const Decoded d = DecodeMethod(5, 0, w.Bytes(), 5);
    EXPECT_EQ(d.output, (Bytes{'a', 'D', 'D', 'a', 0}));
    EXPECT_TRUE(d.errors.empty());
  }
}

TEST(Unreduce, StopsAtTheSizeAndAtTheEndOfTheInput) {
  // Three plain bytes sent, two wanted: the third is left unread.
  MemoryExtraction m(PlainStream({'1', '2', '3'}), 2);
  DecodeReduced(m.ctx, 1);
  m.ctx.FlushWindow();
  EXPECT_EQ(m.host.output, (Bytes{'1', '2'}));
  EXPECT_GT(m.ctx.BitsLeft, 0);
  EXPECT_EQ(m.host.progress.back(), 100);
  EXPECT_TRUE(m.ctx.Dictionary.empty());

  // More wanted than sent: decoding stops when the input runs out.
  const Decoded d = DecodeMethod(2, 0, PlainStream({'1', '2', '3'}), 1000);
  ASSERT_GE(d.output.size(), 3u);
  EXPECT_LT(d.output.size(), 10u);
  EXPECT_EQ(Bytes(d.output.begin(), d.output.begin() + 3), (Bytes{'1', '2', '3'}));
  EXPECT_TRUE(d.errors.empty());

  // An empty stream: no follower sets, no output, no error.
  const Decoded empty = DecodeMethod(5, 0, {}, 10);
  EXPECT_TRUE(empty.output.empty());
  EXPECT_TRUE(empty.errors.empty());
}

}  // namespace
}  // namespace orv::testing::legacy
