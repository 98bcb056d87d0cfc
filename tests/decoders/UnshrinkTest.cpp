// Unshrink on hand-built code streams: the classic example with a code used
// before it is defined, width changes, the partial clear (what it frees, what
// it keeps, the order codes come back in) and every reported error.
// Round trips of long streams are in LegacyRoundTripTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/legacy_encoders/BitWriter.h"
#include "tests/support/legacy_encoders/MiniZip.h"

namespace orv::testing::legacy {
namespace {

// A code stream: each item is a code and the width it is written with.
Bytes Codes(const std::vector<std::pair<int, int>>& codes) {
  BitWriter w;
  for (auto [code, width] : codes) w.Put(static_cast<std::uint32_t>(code), width);
  return w.Bytes();
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Case {
  const char* name;
  std::vector<std::pair<int, int>> codes;
  std::string output;
  std::vector<int> errors;
};

TEST(Unshrink, DecodesHandBuiltStreams) {
  constexpr int A = 'A', B = 'B', C = 'C', D = 'D';
  const Case cases[] = {
      // 257 = AB, 258 = BA; 259 is used before it is defined: the previous
      // string (AB) followed by its own first byte.
      {"code used before it is defined", {{A, 9}, {B, 9}, {257, 9}, {259, 9}}, "ABABABA", {}},
      {"subcode 1 widens the codes that follow",
       {{A, 9}, {256, 9}, {1, 9}, {B, 10}, {257, 10}, {256, 10}, {1, 10}, {258, 11}},
       "ABABBA", {}},
      // Nothing has children right after the start, so the clear frees
      // 257 (AB) and 258 (BC), and 257 is handed out again first.
      {"clear frees leaves and reuses them from 257",
       {{A, 9}, {B, 9}, {C, 9}, {256, 9}, {2, 9}, {D, 9}, {257, 9}}, "ABCDCD", {}},
      {"clear right after the first code", {{A, 9}, {256, 9}, {2, 9}, {B, 9}, {257, 9}}, "ABAB", {}},
      // 259 = ABC makes 257 a parent, so the clear keeps 257 while freeing
      // its only child; new codes then start at 258.
      {"a parent survives the clear that frees its child",
       {{A, 9}, {B, 9}, {257, 9}, {C, 9}, {256, 9}, {2, 9}, {D, 9}, {258, 9}, {257, 9}}, "ABABCDCDAB", {}},
      // A second clear finds 257 childless and frees it too.
      {"and is freed by the next clear",
       {{A, 9}, {B, 9}, {257, 9}, {C, 9}, {256, 9}, {2, 9}, {256, 9}, {2, 9}, {D, 9}, {257, 9}}, "ABABCDCD", {}},
      {"codes wider than 13 bits still decode",
       {{A, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13}, {1, 13},
        {B, 14}, {257, 14}},
       "ABAB", {}},
      {"empty input", {}, "", {25109}},
      {"subcode other than 1 or 2", {{A, 9}, {256, 9}, {3, 9}, {B, 9}}, "A", {25109}},
      {"control code at the end of the input", {{A, 9}, {B, 9}, {256, 9}}, "AB", {25109}},
      {"code above 8191",
       {{A, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13}, {1, 13},
        {8192, 14}},
       "A", {25121}},
      // The first code is not a literal; 257 then leads to it, and it
      // belongs to no string.
      {"chain ending on a free code", {{300, 9}, {257, 9}}, ",", {25121}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The padding to a whole byte is shorter than any code, so the end of
    // the input is a normal end.
    const Decoded d = DecodeMethod(1, 0, Codes(c.codes), 0);
    EXPECT_EQ(Text(d.output), c.output);
    EXPECT_EQ(d.errors, c.errors);
  }
}

TEST(Unshrink, SelfReferencingCodeOverflowsTheStackAfterFlushing) {
  // 258 is used while 257 is the next free code, so nothing defines it and
  // old stays 258; the next step then defines 258 as a child of itself.
  const Bytes stream = Codes({{'A', 9}, {258, 9}, {'B', 9}, {258, 9}});
  const Decoded d = DecodeMethod(1, 0, stream, 0);
  EXPECT_EQ(Text(d.output), "AAAB");
  EXPECT_EQ(d.errors, std::vector<int>{25297});
}

TEST(Unshrink, WideningPastThirtyOneBitsIsABadBlock) {
  std::vector<std::pair<int, int>> codes = {{'A', 9}};
  for (int width = 9; width <= 31; ++width) codes.insert(codes.end(), {{256, width}, {1, width}});
  const Decoded d = DecodeMethod(1, 0, Codes(codes), 0);
  EXPECT_EQ(Text(d.output), "A");
  EXPECT_EQ(d.errors, std::vector<int>{25109});
}

}  // namespace
}  // namespace orv::testing::legacy
