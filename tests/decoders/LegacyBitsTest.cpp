// The bit reader and dictionary of the older methods: bit order across byte
// boundaries, the one-byte look-ahead that makes BytesLeft and LastFetched
// run one byte early, the -1 rules at the end of the input, and the
// dictionary's wrap-around.
#include <gtest/gtest.h>

#include "archive/decoders/LegacyBitReader.h"
#include "tests/support/MemoryHost.h"

namespace orv::testing {
namespace {

TEST(LegacyBits, NineBitsSpanTwoBytesLowestFirst) {
  MemoryExtraction m({0xAB, 0xCD, 0x00});
  EXPECT_EQ(ReadBits(m.ctx, 9), 0x1AB);  // all of 0xAB, then bit 0 of 0xCD
  EXPECT_EQ(ReadBits(m.ctx, 7), 0xCD >> 1);
  EXPECT_EQ(ReadBits(m.ctx, 8), 0x00);
}

TEST(LegacyBits, HoldsOneByteAhead) {
  MemoryExtraction m({0x01, 0x02});
  EXPECT_EQ(ReadBits(m.ctx, 8), 0x01);
  // The second byte is fetched as soon as the first is spent.
  EXPECT_EQ(m.ctx.BytesLeft, 0);
  EXPECT_EQ(m.ctx.LastFetched, 0x02);
  EXPECT_EQ(ReadBits(m.ctx, 4), 0x2);
  EXPECT_EQ(m.ctx.LastFetched, 0x02);
  EXPECT_EQ(ReadBits(m.ctx, 4), 0x0);
  // Only now, with the last byte's bits all used, is the end seen.
  EXPECT_EQ(m.ctx.LastFetched, -1);
  EXPECT_EQ(ReadBits(m.ctx, 1), -1);
}

TEST(LegacyBits, EmptyInputGivesMinusOneForEveryCall) {
  MemoryExtraction m({});
  EXPECT_EQ(ReadBits(m.ctx, 1), -1);
  EXPECT_TRUE(m.ctx.FirstRead);
  EXPECT_EQ(ReadBits(m.ctx, 13), -1);
  EXPECT_TRUE(m.host.errors.empty());
}

TEST(LegacyBits, CallThatMeetsTheEndLosesItsBits) {
  MemoryExtraction m({0xFF});
  EXPECT_EQ(ReadBits(m.ctx, 5), 31);
  EXPECT_EQ(ReadBits(m.ctx, 8), -1);  // only 3 bits were left
  EXPECT_EQ(ReadBits(m.ctx, 1), -1);
}

TEST(LegacyBits, WideReadsAcrossSeveralBytes) {
  MemoryExtraction m({0x78, 0x56, 0x34, 0x12, 0xFF});
  EXPECT_EQ(ReadBits(m.ctx, 31), 0x12345678);
  EXPECT_EQ(ReadBits(m.ctx, 1), 0);
  EXPECT_EQ(ReadBits(m.ctx, 8), 0xFF);
}

TEST(LegacyBits, DictionaryWrapsAndStartsZeroFilled) {
  MemoryExtraction m({});
  DictionaryArea area(m.ctx, 4096);
  ASSERT_TRUE(area.Allocated());
  m.ctx.Dictionary[5] = 0x77;
  m.ctx.ReduceState = 2;
  ResetDictionary(m.ctx);
  EXPECT_EQ(m.ctx.Dictionary[5], 0);
  EXPECT_EQ(m.ctx.ReduceState, 0);
  m.ctx.DictionaryPos = 4095;
  PutDictByte(m.ctx, 0x41);
  PutDictByte(m.ctx, 0x42);
  EXPECT_EQ(m.ctx.Dictionary[4095], 0x41);
  EXPECT_EQ(m.ctx.Dictionary[0], 0x42);
  EXPECT_EQ(m.ctx.DictionaryPos, 1);
  EXPECT_EQ(m.ctx.OutCount, 2);
}

TEST(LegacyBits, DictionaryIsReleasedWhenTheDecoderLeaves) {
  MemoryExtraction m({});
  try {
    DictionaryArea area(m.ctx, 8192);
    EXPECT_EQ(m.ctx.Dictionary.size(), kDictionaryAllocSize);
    throw MemoryHost::Raised{25136};
  } catch (const MemoryHost::Raised&) {
  }
  EXPECT_TRUE(m.ctx.Dictionary.empty());
  EXPECT_EQ(m.ctx.Dictionary.capacity(), 0u);
}

}  // namespace
}  // namespace orv::testing
