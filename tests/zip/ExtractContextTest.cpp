// The input/output layer of an extraction, over memory.
#include "archive/zip/ExtractContext.h"

#include <gtest/gtest.h>

#include "tests/support/MemoryHost.h"

namespace orv {
namespace {

using testing::MemoryExtraction;

TEST(ProgressPercentTest, RoundsHalvesToEvenAndCaps) {
  struct Case {
    std::int64_t done, total;
    int expected;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {7, 200, 4},
               {1, 8, 12}, {1, 3, 33}, {2, 3, 67}, {200, 100, 100}, {19, 19, 100}};
  for (const Case& c : cases) EXPECT_EQ(ProgressPercentOf(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST(UpdateCRC32Test, MatchesTheZipCheckValue) {
  const std::string text = "123456789";
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(reinterpret_cast<const std::uint8_t*>(text.data()), 9, crc);
  EXPECT_EQ(~crc, 0xCBF43926u);
  UpdateCRC32(nullptr, 0, crc);
  EXPECT_EQ(~crc, 0xCBF43926u);
}

TEST(UpdateCRC32Test, BlocksAndSingleBytesAgreeAtEveryAlignment) {
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
  for (std::int32_t start : {0, 1, 3, 7}) {
    std::uint32_t whole = 0xFFFFFFFF, bytewise = 0xFFFFFFFF;
    UpdateCRC32(data.data() + start, 997 - start, whole);
    for (std::int32_t i = start; i < 997; ++i) UpdateCRC32(&data[static_cast<std::size_t>(i)], 1, bytewise);
    EXPECT_EQ(whole, bytewise) << start;
  }
}

// Long buffers take other routes than short ones where the CPU allows; all
// must give the byte-at-a-time result, including just around the 256-, 64-
// and 16-byte steps of those routes and for a whole output window.
TEST(UpdateCRC32Test, LongAndShortRoutesAgreeAroundTheirSteps) {
  std::vector<std::uint8_t> data(32768 + 100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  for (std::int32_t length : {15, 16, 63, 64, 65, 79, 80, 127, 143, 255, 256, 257, 320, 511, 32768, 32768 + 77}) {
    std::uint32_t whole = 0x12345678, bytewise = 0x12345678;
    UpdateCRC32(data.data() + 3, length, whole);
    for (std::int32_t i = 0; i < length; ++i) UpdateCRC32(&data[static_cast<std::size_t>(i) + 3], 1, bytewise);
    EXPECT_EQ(whole, bytewise) << length;
  }
}

TEST(ReadCompressedByteTest, ReportsEveryStepAndHundredOnlyPastTheEnd) {
  MemoryExtraction m(std::vector<std::uint8_t>(1000, 7), 0, 5);
  EXPECT_EQ(m.ctx.StepBytes, 50);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(m.ctx.ReadCompressedByte(), 7);
  ASSERT_EQ(m.host.progress.size(), 20u);
  EXPECT_EQ(m.host.progress.front(), 0);
  EXPECT_EQ(m.host.progress.back(), 95);
  EXPECT_EQ(m.ctx.ReadCompressedByte(), -1);
  EXPECT_EQ(m.host.progress.back(), 100);
}

TEST(ReadCompressedByteTest, SmallEntryStepsOverItsWholeSize) {
  MemoryExtraction m(std::vector<std::uint8_t>(19, 1), 0, 5);
  EXPECT_EQ(m.ctx.StepBytes, 19);
  for (int i = 0; i < 19; ++i) m.ctx.ReadCompressedByte();
  EXPECT_EQ(m.host.progress, (std::vector<int>{0}));
}

TEST(ReadCompressedByteTest, EntriesOver4GBStepAndReportTheirShare) {
  MemoryExtraction m({});
  const std::int64_t size = std::int64_t{6} << 30;
  m.ctx.BeginEntry(size, size, false, 5);
  EXPECT_EQ(m.ctx.StepBytes, size / 20);
  m.ctx.BytesLeft = size / 4;
  m.ctx.ReportProgress();
  EXPECT_EQ(m.host.progress, (std::vector<int>{75}));
}

TEST(ReadCompressedByteTest, CancelEndsTheData) {
  MemoryExtraction m(std::vector<std::uint8_t>(100, 1), 0, 10);
  m.host.on_progress = [&](std::uint8_t) { m.cancel = true; };
  EXPECT_EQ(m.ctx.ReadCompressedByte(), -1);
}

TEST(NeedBitsTest, ReportsBadBlockOncePerCallAtTheEnd) {
  MemoryExtraction m({0xA5});
  std::uint32_t bits = 0;
  std::uint16_t count = 0;
  ASSERT_TRUE(m.ctx.NeedBits(8, bits, count));
  EXPECT_EQ(bits, 0xA5u);
  EXPECT_FALSE(m.ctx.NeedBits(16, bits, count));
  EXPECT_FALSE(m.ctx.NeedBits(16, bits, count));
  EXPECT_EQ(m.host.errors, (std::vector<int>{25109, 25109}));
}

TEST(CopyStoredTest, WritesBlocksOf32KAndKeepsTheCrc) {
  std::vector<std::uint8_t> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  MemoryExtraction m(data);
  m.ctx.CopyStored();
  EXPECT_EQ(m.host.output, data);
  EXPECT_EQ(m.host.flushes, (std::vector<std::int32_t>{32768, 32768, 4464}));
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(data.data(), static_cast<std::int32_t>(data.size()), crc);
  EXPECT_EQ(m.Crc(), ~crc);
}

TEST(PutWindowByteTest, FlushesAFullWindow) {
  MemoryExtraction m({});
  for (int i = 0; i < kWindowSize + 1; ++i) m.ctx.PutWindowByte(static_cast<std::uint8_t>(i));
  EXPECT_EQ(m.host.flushes, (std::vector<std::int32_t>{32768}));
  m.ctx.FlushWindow();
  EXPECT_EQ(m.host.output.size(), 32769u);
  EXPECT_EQ(m.ctx.OutCount, 32769);
}

TEST(FlushWindowTest, FailedWriteRaisesAndLeavesTheCrc) {
  MemoryExtraction m({});
  m.host.fail_writes = true;
  m.ctx.PutWindowByte(1);
  EXPECT_THROW(m.ctx.FlushWindow(), testing::MemoryHost::Raised);
  EXPECT_EQ(m.ctx.RunningCRC, 0xFFFFFFFFu);
}

// A decoder states the memory it is about to allocate; over the limit the
// entry is refused before anything is allocated, and the host hears both
// figures. The limit is inclusive, and a later call restates the total
// rather than adding to it.
TEST(ReserveDecoderMemoryTest, RefusesBeyondTheLimitAndNamesTheSizeAndTheLimit) {
  struct Case {
    std::uint64_t limit, asked;
    bool refused;
  } cases[] = {
      {1 << 20, 1 << 20, false},
      {1 << 20, (1 << 20) + 1, true},
      {kDefaultMaxDecoderMemory, std::uint64_t{3} << 30, true},
      {kDefaultMaxDecoderMemory, std::uint64_t{64} << 20, false},
      {0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.asked));
    MemoryExtraction m({1, 2, 3});
    m.ctx.MaxDecoderMemory = c.limit;
    if (c.refused) {
      EXPECT_THROW(m.ctx.ReserveDecoderMemory(c.asked), testing::MemoryHost::Raised);
      EXPECT_EQ(m.host.errors, (std::vector<int>{25302}));
      ASSERT_EQ(m.host.details.size(), 1u);
      EXPECT_EQ(m.host.details[0], DecoderMemoryDetail(c.asked, c.limit));
      EXPECT_NE(m.host.details[0].find(std::to_string(c.asked) + " bytes asked"), std::string::npos);
      EXPECT_NE(m.host.details[0].find(std::to_string(c.limit) + " allowed"), std::string::npos);
      EXPECT_TRUE(m.host.memory_holds.empty()) << "the host is asked for room only within the limit";
      EXPECT_EQ(m.ctx.DecoderMemory, 0u);
    } else {
      m.ctx.ReserveDecoderMemory(c.asked);
      EXPECT_TRUE(m.host.errors.empty());
      EXPECT_EQ(m.host.memory_holds, (std::vector<std::uint64_t>{c.asked}));
    }
  }
  EXPECT_EQ(DecoderMemoryDetail((std::uint64_t{1} << 30) + 1, std::uint64_t{1} << 30),
            "1073741825 bytes asked (1025 MiB), 1073741824 allowed (1024 MiB)");
}

TEST(ReserveDecoderMemoryTest, TheTotalIsRestatedAndGivenBackWhenTheEntryEnds) {
  MemoryExtraction m({});
  m.ctx.MaxDecoderMemory = 100;
  // Three blocks of 60 bytes each, one after the other: never more than the
  // limit at a time.
  for (int block = 0; block < 3; ++block) m.ctx.ReserveDecoderMemory(60);
  m.ctx.ReserveDecoderMemory(100);
  EXPECT_TRUE(m.host.errors.empty());
  m.ctx.EndEntry();
  EXPECT_EQ(m.host.memory_holds, (std::vector<std::uint64_t>{60, 60, 60, 100, 0}));
  m.ctx.EndEntry();  // nothing held: nothing to give back
  EXPECT_EQ(m.host.memory_holds.size(), 5u);
}

}  // namespace
}  // namespace orv
