// Explode on hand-built streams: tree descriptions at their limits (a single
// 16-bit code, an oversubscribed set of lengths, more codes than the tree
// holds), the longest match, matches into the zero-filled dictionary,
// distance 0, a match running past the end, and input that runs out before
// the stated size.
// Round trips of long streams for both dictionary sizes and tree counts are
// in LegacyRoundTripTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"

namespace orv::testing::legacy {
namespace {

// Builds a 4 KB, two-tree stream: literals are plain bytes, matches carry a
// 6-bit low distance, a distance symbol and a length symbol.
class TwoTreeStream {
 public:
  // Every length and distance symbol 6 bits long unless the length tree's
  // description bytes are given.
  explicit TwoTreeStream(std::vector<std::uint8_t> length_description = {})
      : length_lengths_(64, 6), distance_lengths_(64, 6) {
    if (length_description.empty()) {
      PutTreeDescription(w_, length_lengths_);
    } else {
      w_.Put(static_cast<std::uint32_t>(length_description.size() - 1), 8);
      for (std::uint8_t b : length_description) w_.Put(b, 8);
    }
    PutTreeDescription(w_, distance_lengths_);
    length_codes_ = CodesForLengths(length_lengths_);
    distance_codes_ = CodesForLengths(distance_lengths_);
  }
  TwoTreeStream& Literal(std::uint8_t b) {
    w_.PutBit(1);
    w_.Put(b, 8);
    return *this;
  }
  // A match whose transmitted distance is `d` (the real distance is d + 1),
  // with length symbol `symbol` (and `extra` when it is 63).
  TwoTreeStream& Match(unsigned d, unsigned symbol, unsigned extra = 0) {
    w_.PutBit(0);
    w_.Put(d & 63, 6);
    w_.PutMsbFirst(distance_codes_[d >> 6], 6);
    w_.PutMsbFirst(length_codes_[symbol], 6);
    if (symbol == 63) w_.Put(extra, 8);
    return *this;
  }
  BitWriter& Raw() { return w_; }
  Bytes Build() const { return w_.Bytes(); }

 private:
  BitWriter w_;
  std::vector<int> length_lengths_, distance_lengths_;
  std::vector<std::uint16_t> length_codes_, distance_codes_;
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Explode, LiteralsAndMatches) {
  struct Case {
    const char* name;
    Bytes stream;
    std::int32_t size;
    std::string output;
  };
  const Case cases[] = {
      {"distance 0 repeats the previous byte", TwoTreeStream().Literal('A').Literal('B').Match(0, 1).Build(), 5,
       "ABBBB"},
      {"a match longer than its distance repeats its pattern",
       TwoTreeStream().Literal('x').Literal('y').Match(1, 5).Build(), 9, "xyxyxyxyx"},
      {"a match at the start copies zeros", TwoTreeStream().Match(4, 2).Literal('z').Build(), 5,
       std::string(4, '\0') + "z"},
      {"the last match is written whole past the size", TwoTreeStream().Literal('q').Match(0, 8).Build(), 3,
       std::string(11, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeMethod(6, 0, c.stream, c.size);
    EXPECT_EQ(Text(d.output), c.output);
    EXPECT_TRUE(d.errors.empty());
  }
}

TEST(Explode, LengthSymbol63TakesAnExtraByte) {
  // 63 + 255 + the minimum match of 2, after one literal.
  const Decoded two = DecodeMethod(6, 0, TwoTreeStream().Literal('m').Match(0, 63, 255).Build(), 321);
  EXPECT_EQ(Text(two.output), std::string(321, 'm'));

  // With three trees (8 KB) the minimum match is 3.
  BitWriter w;
  const std::vector<int> literal_lengths(256, 8), six(64, 6);
  for (const auto* lengths : {&literal_lengths, &six, &six}) PutTreeDescription(w, *lengths);
  const auto literal_codes = CodesForLengths(literal_lengths);
  const auto six_codes = CodesForLengths(six);
  w.PutBit(1);
  w.PutMsbFirst(literal_codes['m'], 8);
  w.PutBit(0);
  w.Put(0, 7);                     // low distance bits
  w.PutMsbFirst(six_codes[0], 6);  // high distance bits
  w.PutMsbFirst(six_codes[63], 6);
  w.Put(255, 8);
  const Decoded three = DecodeMethod(6, 6, w.Bytes(), 322);
  EXPECT_EQ(Text(three.output), std::string(322, 'm'));
  EXPECT_TRUE(three.errors.empty());
}

TEST(Explode, SingleSixteenBitCode) {
  // The length tree's whole description is the byte 15: symbol 0 gets the
  // code of sixteen 0 bits.
  TwoTreeStream ok({0x0F});
  ok.Literal('a').Raw().Put(0, 1 + 6);  // match flag, low distance 0
  ok.Raw().PutMsbFirst(CodesForLengths(std::vector<int>(64, 6))[0], 6);
  ok.Raw().Put(0, 16);
  const Decoded d = DecodeMethod(6, 0, ok.Build(), 3);
  EXPECT_EQ(Text(d.output), "aaa");
  EXPECT_TRUE(d.errors.empty());

  // Any 1 bit on that walk leads nowhere.
  TwoTreeStream bad({0x0F});
  bad.Literal('a').Raw().Put(0, 1 + 6);
  bad.Raw().PutMsbFirst(CodesForLengths(std::vector<int>(64, 6))[0], 6);
  bad.Raw().PutMsbFirst(0x0004, 16);
  const Decoded e = DecodeMethod(6, 0, bad.Build(), 3);
  EXPECT_EQ(Text(e.output), "a");
  EXPECT_EQ(e.errors, std::vector<int>{25292});
}

TEST(Explode, BadTreeDescriptionsAreAmbiguous) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> description;
  };
  const Case cases[] = {
      // The third code wraps around to the value of the first.
      {"three codes of one bit", {0x20}},
      // Five bytes of sixteen 6-bit codes: 80 codes for a 64-symbol tree.
      {"more codes than the tree has symbols", {0xF5, 0xF5, 0xF5, 0xF5, 0xF5}},
      {"a short code where a longer one branches", {0x00, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeMethod(6, 0, TwoTreeStream(c.description).Literal('a').Build(), 1);
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.errors, std::vector<int>{25292});
    EXPECT_TRUE(d.raised);
  }
}

TEST(Explode, StopsAfterTheStepThatMeetsTheEndOfTheInput) {
  // The padding bits after the literal start one more step, finished with
  // bits that read as 1; nothing is decoded after it, whatever size the
  // entry states.
  const Decoded d = DecodeMethod(6, 0, TwoTreeStream().Literal('k').Build(), 1'000'000);
  ASSERT_GE(d.output.size(), 2u);
  EXPECT_LE(d.output.size(), 1u + 321u);  // the longest match
  EXPECT_EQ(d.output[0], 'k');
  EXPECT_TRUE(d.errors.empty());

  // Cut inside the tree descriptions: the missing bytes read as 255, far
  // more codes than a tree holds.
  const Bytes whole = TwoTreeStream().Literal('k').Build();
  const Decoded cut = DecodeMethod(6, 0, Bytes(whole.begin(), whole.begin() + 3), 40);
  EXPECT_EQ(cut.errors, std::vector<int>{25292});
}

TEST(Explode, ReportsFullProgressAtTheEnd) {
  MemoryExtraction m(TwoTreeStream().Literal('a').Build(), 1);
  DecodeImploded(m.ctx, 0);
  ASSERT_FALSE(m.host.progress.empty());
  EXPECT_EQ(m.host.progress.back(), 100);
  EXPECT_TRUE(m.ctx.Dictionary.empty());  // released on the way out
}

}  // namespace
}  // namespace orv::testing::legacy
