// Inflate on hand-built streams: block types, table limits, copies across
// the window, every failure route with its messages in order, Cancel and
// progress; and the table builder's results.
#include "archive/decoders/Inflat.h"

#include <gtest/gtest.h>

#include "tests/decoders/InflateTestSupport.h"

namespace orv {
namespace {

using testing::BitWriter;
using testing::CodeSet;
using testing::FixedDistances;
using testing::FixedLiterals;
using testing::InflateRun;
using testing::WriteDynamicHeader;
using testing::WriteMatch;
using testing::ZlibCrc;
using Log = std::vector<std::string>;

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

void WriteStored(BitWriter& w, bool last, const std::vector<std::uint8_t>& data) {
  w.Put(last ? 1 : 0, 1);
  w.Put(0, 2);
  w.AlignToByte();
  w.Put(static_cast<std::uint32_t>(data.size()), 16);
  w.Put(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
  w.PutBytes(data);
}

void WriteFixedLiterals(BitWriter& w, bool last, const std::vector<std::uint8_t>& data) {
  w.Put(last ? 1 : 0, 1);
  w.Put(1, 2);
  for (auto b : data) FixedLiterals().Write(w, b);
  FixedLiterals().Write(w, 256);
}

// A complete literal/length code over all 288 symbols (224 of length 8, 64
// of length 9); with it goes a complete distance code over all 32 (length 5).
std::vector<std::uint8_t> AllLiteralLengths() {
  std::vector<std::uint8_t> l(288, 9);
  std::fill(l.begin(), l.begin() + 224, 8);
  return l;
}

// ---------------------------------------------------------------------------
// Stored blocks
// ---------------------------------------------------------------------------

TEST(InflateStoredTest, EmptyLastBlockGivesNothingAndHundredPercent) {
  InflateRun run({0x01, 0x00, 0x00, 0xFF, 0xFF}, 5);
  run.Go();
  EXPECT_TRUE(run.host.output.empty());
  EXPECT_EQ(run.host.log, (Log{"p0", "p100"}));
  EXPECT_EQ(run.Crc(), 0u);
}

TEST(InflateStoredTest, LargestBlockIsOneFullWindowAndTheRestAtTheEnd) {
  const auto data = Pattern(65535);
  BitWriter w;
  WriteStored(w, true, data);
  InflateRun run(w.Bytes());
  run.Go();
  EXPECT_EQ(run.host.output, data);
  EXPECT_EQ(run.host.flushes, (std::vector<std::int32_t>{32768, 32767}));
  EXPECT_EQ(run.Crc(), ZlibCrc(data));
  EXPECT_TRUE(run.host.errors.empty());
}

TEST(InflateStoredTest, DamagedLengthDropsTheWindowAndCancelsTheRun) {
  BitWriter w;
  WriteFixedLiterals(w, false, {'a', 'b', 'c'});
  w.Put(0, 1);
  w.Put(0, 2);
  w.AlignToByte();
  w.Put(10, 16);
  w.Put(10, 16);  // should be the complement of 10
  w.PutBytes(Pattern(10));
  InflateRun run(w.Bytes(), 5);  // 19 bytes: one report, before the first
  run.Go();
  EXPECT_TRUE(run.host.output.empty());  // "abc" never reaches the file
  EXPECT_TRUE(run.cancel);
  EXPECT_EQ(run.host.errors, (std::vector<int>{25109}));
  EXPECT_EQ(run.host.progress, (std::vector<int>{0}));
}

// ---------------------------------------------------------------------------
// Copies and the window
// ---------------------------------------------------------------------------

TEST(InflateCopyTest, OverlappingAndWrappingCopiesRepeatHistory) {
  struct Case {
    const char* name;
    std::size_t lead;  // literal bytes before the match
    unsigned length, distance;
  } cases[] = {
      {"distance 1 repeats the last byte", 1, 258, 1},
      {"distance 3 repeats a short pattern", 5, 200, 3},
      {"copy straddles the window end", 32760, 258, 100},
      {"copy reaches back across the window end", 32800, 258, 32768},
      {"copy lands exactly on the window end", 32768 - 258, 258, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> expected = Pattern(c.lead, 7);
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    for (auto b : expected) FixedLiterals().Write(w, b);
    WriteMatch(w, FixedLiterals(), FixedDistances(), c.length, c.distance);
    FixedLiterals().Write(w, 256);
    for (unsigned i = 0; i < c.length; ++i) expected.push_back(expected[expected.size() - c.distance]);

    InflateRun run(w.Bytes());
    run.Go();
    EXPECT_TRUE(run.host.errors.empty());
    EXPECT_EQ(run.host.output, expected);
    EXPECT_EQ(run.Crc(), ZlibCrc(expected));
    std::vector<std::int32_t> flushes;
    for (std::size_t left = expected.size(); left > 0; left -= std::min<std::size_t>(left, 32768))
      flushes.push_back(static_cast<std::int32_t>(std::min<std::size_t>(left, 32768)));
    EXPECT_EQ(run.host.flushes, flushes);
  }
}

TEST(InflateCopyTest, ReferenceBeforeTheEntryStartCopiesZeros) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  FixedLiterals().Write(w, 'x');
  WriteMatch(w, FixedLiterals(), FixedDistances(), 10, 5000);
  FixedLiterals().Write(w, 256);
  InflateRun run(w.Bytes());
  run.ctx.BeginEntry(run.size, 0, false, 10);
  // Whatever an earlier entry left in the window must not show through.
  std::fill(run.ctx.OutWindow.begin(), run.ctx.OutWindow.end(), 0xEE);
  Inflate(run.ctx);
  run.ctx.FlushWindow();
  std::vector<std::uint8_t> expected(11, 0);
  expected[0] = 'x';
  EXPECT_EQ(run.host.output, expected);
}

// ---------------------------------------------------------------------------
// Block sequences and code sets
// ---------------------------------------------------------------------------

TEST(InflateBlocksTest, FixedDynamicFixedInOneEntry) {
  const auto first = Pattern(300, 2);
  const auto second = Pattern(400, 3);
  const auto third = Pattern(500, 4);
  BitWriter w;
  WriteFixedLiterals(w, false, first);
  const CodeSet lits(AllLiteralLengths());
  const CodeSet dists(std::vector<std::uint8_t>(32, 5));
  WriteDynamicHeader(w, false, lits.lengths, dists.lengths);
  for (auto b : second) lits.Write(w, b);
  WriteMatch(w, lits, dists, 20, 350);
  lits.Write(w, 256);
  WriteFixedLiterals(w, true, third);

  std::vector<std::uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  for (int i = 0; i < 20; ++i) expected.push_back(expected[expected.size() - 350]);
  expected.insert(expected.end(), third.begin(), third.end());
  InflateRun run(w.Bytes());
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_EQ(run.host.output, expected);
  EXPECT_EQ(run.host.progress.back(), 100);
}

TEST(InflateBlocksTest, DeclaredButUndefinedSymbolsFailTheBlock) {
  // 288 literal/length and 32 distance codes are accepted in the header;
  // 286, 287, 30 and 31 fail when they are met in the data.
  struct Case {
    const char* name;
    unsigned literal;   // symbol written after a literal 'a'
    unsigned distance;  // distance symbol after length code 257, when literal is 257
    bool fails;
  } cases[] = {
      {"length 3, distance code 0 decodes", 257, 0, false},
      {"distance code 29 decodes", 257, 29, false},
      {"literal/length code 286", 286, 0, true},
      {"literal/length code 287", 287, 0, true},
      {"distance code 30", 257, 30, true},
      {"distance code 31", 257, 31, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CodeSet lits(AllLiteralLengths());
    const CodeSet dists(std::vector<std::uint8_t>(32, 5));
    BitWriter w;
    WriteDynamicHeader(w, true, lits.lengths, dists.lengths);
    for (int i = 0; i < 40; ++i) lits.Write(w, 'a');
    lits.Write(w, c.literal);
    if (c.literal == 257) {
      dists.Write(w, c.distance);
      if (c.distance == 29) w.Put(0, 13);
    }
    lits.Write(w, 256);
    InflateRun run(w.Bytes());
    run.Go();
    if (c.fails) {
      EXPECT_EQ(run.host.errors, (std::vector<int>{25138}));
      EXPECT_NE(run.host.progress.back(), 100);
    } else {
      EXPECT_TRUE(run.host.errors.empty());
      EXPECT_EQ(run.host.output.size(), 43u);
      EXPECT_EQ(run.host.progress.back(), 100);
    }
  }
}

TEST(InflateBlocksTest, LoneOneBitDistanceCodeDecodesAndItsTwinFails) {
  for (unsigned pattern : {0u, 1u}) {
    SCOPED_TRACE(pattern);
    const CodeSet lits(AllLiteralLengths());
    BitWriter w;
    WriteDynamicHeader(w, true, lits.lengths, {1});
    lits.Write(w, 'q');
    lits.Write(w, 257);  // length 3
    w.Put(pattern, 1);   // 0 is distance code 0 (distance 1); 1 is unassigned
    lits.Write(w, 256);
    InflateRun run(w.Bytes());
    run.Go();
    if (pattern == 0) {
      EXPECT_EQ(run.host.output, (std::vector<std::uint8_t>{'q', 'q', 'q', 'q'}));
      EXPECT_TRUE(run.host.errors.empty());
    } else {
      EXPECT_EQ(run.host.errors, (std::vector<int>{25138}));
    }
  }
}

TEST(InflateBlocksTest, LiteralOnlyBlockWithoutDistanceCodes) {
  // A distance code set with every length 0 is allowed as long as no length
  // code is met; one that is met fails the block.
  for (bool with_match : {false, true}) {
    const CodeSet lits(AllLiteralLengths());
    BitWriter w;
    WriteDynamicHeader(w, true, lits.lengths, {0});
    lits.Write(w, 'z');
    if (with_match) {
      lits.Write(w, 257);
      w.Put(0, 8);
    }
    lits.Write(w, 256);
    InflateRun run(w.Bytes());
    run.Go();
    EXPECT_EQ(run.host.errors, with_match ? std::vector<int>{25138} : std::vector<int>{});
  }
}

// ---------------------------------------------------------------------------
// Failures, with their messages in order
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> DynamicStream(std::size_t literals) {
  const CodeSet lits(AllLiteralLengths());
  const CodeSet dists(std::vector<std::uint8_t>(32, 5));
  BitWriter w;
  WriteDynamicHeader(w, true, lits.lengths, dists.lengths);
  for (auto b : Pattern(literals, 9)) lits.Write(w, b);
  lits.Write(w, 256);
  return w.Bytes();
}

TEST(InflateFailureTest, EveryRouteReportsItsMessages) {
  BitWriter type3;
  type3.Put(1, 1);
  type3.Put(3, 2);
  BitWriter incomplete_lengths;  // code-length code of one 3-bit code: incomplete
  incomplete_lengths.Put(1, 1);
  incomplete_lengths.Put(2, 2);
  incomplete_lengths.Put(0, 14);
  incomplete_lengths.Put(3, 3);
  for (int i = 0; i < 3; ++i) incomplete_lengths.Put(0, 3);
  BitWriter overlong_repeat;  // 18 repeating zeros past the declared total
  {
    overlong_repeat.Put(1, 1);
    overlong_repeat.Put(2, 2);
    overlong_repeat.Put(0, 5);
    overlong_repeat.Put(0, 5);
    overlong_repeat.Put(0, 4);
    overlong_repeat.Put(0, 3);  // 16
    overlong_repeat.Put(0, 3);  // 17
    overlong_repeat.Put(1, 3);  // 18
    overlong_repeat.Put(1, 3);  // 0
    for (int i = 0; i < 3; ++i) {
      overlong_repeat.PutCode(1, 1);  // symbol 18 (code 1), 138 zeros
      overlong_repeat.Put(127, 7);
    }
  }
  const auto dynamic = DynamicStream(2000);
  const std::vector<std::uint8_t> cut_dynamic(dynamic.begin(), dynamic.begin() + 600);
  const std::vector<std::uint8_t> cut_header(dynamic.begin(), dynamic.begin() + 5);
  BitWriter fixed;
  WriteFixedLiterals(fixed, true, Pattern(100));
  const auto fixed_bytes = fixed.Bytes();
  const std::vector<std::uint8_t> cut_fixed(fixed_bytes.begin(), fixed_bytes.begin() + 20);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::vector<int> errors;
  } cases[] = {
      {"empty input ends in the first header", {}, {25109}},
      {"block type 3", type3.Bytes(), {25109}},
      {"input ends inside a dynamic header", cut_header, {25109}},
      {"input ends inside dynamic data", cut_dynamic, {25109, 25138}},
      {"incomplete code-length code", incomplete_lengths.Bytes(), {25138}},
      {"repeat past the declared total", overlong_repeat.Bytes(), {25138}},
      {"input ends inside fixed data", cut_fixed, {25109, 25109}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InflateRun run(c.stream);
    run.Go();
    EXPECT_EQ(run.host.errors, c.errors);
  }
}

TEST(InflateFailureTest, TruncatedDataReportsOnceAtTheByteAfterTheEnd) {
  // Asking for the byte after the last reports 100 %, then "Bad block"
  // once, then the block's own failure; nothing follows.
  const auto dynamic = DynamicStream(2000);
  InflateRun run(std::vector<std::uint8_t>(dynamic.begin(), dynamic.begin() + 600));
  run.Go();
  const Log& log = run.host.log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Log(log.end() - 3, log.end()), (Log{"p100", "e25109", "e25138"}));
}

TEST(InflateFailureTest, FailedWritesFollowTheirBlockType) {
  BitWriter stored;
  WriteStored(stored, true, Pattern(40000));
  BitWriter fixed;
  WriteFixedLiterals(fixed, true, Pattern(40000));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::vector<int> errors;
  } cases[] = {
      {"stored", stored.Bytes(), {25136}},
      {"fixed", fixed.Bytes(), {25136, 25109}},
      {"dynamic", DynamicStream(40000), {25136, 25138}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InflateRun run(c.stream);
    run.host.fail_writes = true;
    run.Go();
    EXPECT_EQ(run.host.errors, c.errors);
    EXPECT_EQ(run.host.flushes.front(), 32768);
  }
}

// ---------------------------------------------------------------------------
// Cancel and progress
// ---------------------------------------------------------------------------

TEST(InflateCancelTest, CancelBetweenBlocksStopsBeforeTheNext) {
  BitWriter w;
  WriteStored(w, false, Pattern(32768));  // its last byte fills the window
  WriteStored(w, true, Pattern(100));
  InflateRun run(w.Bytes());
  run.host.cancel_on_write = &run.cancel;
  run.Go();
  EXPECT_EQ(run.host.output.size(), 32768u);
  EXPECT_TRUE(run.host.errors.empty());
  for (int p : run.host.progress) EXPECT_NE(p, 100);
}

TEST(InflateCancelTest, CancelInsideABlockEndsItAtTheNextByte) {
  const auto stream = DynamicStream(30000);
  InflateRun run(stream, 5);
  int cancelled_at = -1;
  run.host.on_progress = [&](std::uint8_t p) {
    if (p >= 50 && !run.cancel) {
      run.cancel = true;
      cancelled_at = p;
    }
  };
  run.Go();
  EXPECT_EQ(run.host.progress.back(), cancelled_at);
  EXPECT_EQ(run.host.errors, (std::vector<int>{25109, 25138}));
  EXPECT_EQ(run.ctx.BytesLeft, 0);
}

// The quiet fast path must leave exactly the trace of the byte-at-a-time
// path: the same reports at the same points between the same writes. An
// archive handed out one byte per read keeps the decoder on the latter.
TEST(InflateProgressTest, FastPathLeavesTheByteAtATimeTrace) {
  std::vector<std::uint8_t> text;
  for (int i = 0; text.size() < 300000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the setup log\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const auto noise = Pattern(50000, 5);
  text.insert(text.begin() + 1000, noise.begin(), noise.end());
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<std::uint8_t> z(size);
  ASSERT_EQ(compress2(z.data(), &size, text.data(), static_cast<uLong>(text.size()), 6), Z_OK);
  const std::vector<std::uint8_t> raw(z.begin() + 2, z.begin() + static_cast<std::ptrdiff_t>(size) - 4);

  struct Case {
    const char* name;
    std::uint8_t step;
    int cancel_at;  // percentage whose report sets Cancel; -1 never
    bool fail_writes;
  } cases[] = {
      {"step 5", 5, -1, false},
      {"step 25", 25, -1, false},
      {"cancel at 45", 5, 45, false},
      {"failed write", 10, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InflateRun fast(raw, c.step);
    InflateRun slow(raw, c.step);
    slow.host.read_chunk = 1;
    for (InflateRun* run : {&fast, &slow}) {
      run->host.fail_writes = c.fail_writes;
      run->host.on_progress = [run, &c](std::uint8_t p) {
        if (c.cancel_at >= 0 && p >= c.cancel_at) run->cancel = true;
      };
      run->Go();
    }
    EXPECT_EQ(fast.host.log, slow.host.log);
    EXPECT_EQ(fast.host.output, slow.host.output);
    EXPECT_EQ(fast.Crc(), slow.Crc());
    if (c.cancel_at < 0 && !c.fail_writes) {
      EXPECT_EQ(fast.host.output, text);
      // A report at every multiple of StepBytes left, none past the end,
      // and the closing 100.
      const std::int32_t total = fast.size;
      const std::int32_t step = fast.ctx.StepBytes;
      std::vector<int> expected;
      for (std::int32_t left = total / step * step; left > 0; left -= step)
        expected.push_back(ProgressPercentOf(total - left, total));
      expected.push_back(100);
      EXPECT_EQ(fast.host.progress, expected);
    }
  }
}

// ---------------------------------------------------------------------------
// The table builder
// ---------------------------------------------------------------------------

TEST(BuildHuffmanTableTest, ResultsAndWidths) {
  static const std::uint16_t base[4] = {10, 20, 30, 40};
  static const std::uint8_t extra[4] = {0, 1, 2, 3};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> lengths;
    unsigned requested;
    int result;
    unsigned bits;
  } cases[] = {
      {"complete", {2, 2, 2, 2}, 9, kCodeComplete, 2},
      {"incomplete", {2, 2, 2, 0}, 9, kCodeIncomplete, 2},
      {"over-subscribed", {1, 1, 1, 0}, 9, kCodeOverSubscribed, 0},
      {"lone 1-bit code counts as complete", {0, 1, 0, 0}, 9, kCodeComplete, 1},
      {"lone longer code is incomplete", {0, 3, 0, 0}, 9, kCodeIncomplete, 3},
      {"empty set", {0, 0, 0, 0}, 9, kCodeComplete, 0},
      {"width raised to the shortest code", {3, 3, 3, 3, 3, 3, 3, 3}, 2, kCodeComplete, 3},
      {"long codes get sub-tables", {1, 2, 3, 4, 5, 6, 7, 7}, 3, kCodeComplete, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MemoryHost host;
    HuffmanTableBlocks list;
    HuffmanTable table;
    const int result = BuildHuffmanTable(list, host, c.lengths.data(), static_cast<unsigned>(c.lengths.size()),
                                         2, base, extra, 4, c.requested, table);
    EXPECT_EQ(result, c.result);
    if (result != kCodeOverSubscribed) {
      EXPECT_EQ(table.Bits, c.bits);
      EXPECT_EQ(table.Root == kNoTable, c.bits == 0);
    }
  }
}

TEST(BuildHuffmanTableTest, FixedCodeTablesAndSubTableDecoding) {
  std::vector<std::uint8_t> lengths(288, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  static const std::uint16_t base[31] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                         35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
  static const std::uint8_t extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                         3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
  testing::MemoryHost host;
  HuffmanTableBlocks list;
  HuffmanTable table;
  ASSERT_EQ(BuildHuffmanTable(list, host, lengths.data(), 288, 257, base, extra, 31, 7, table), kCodeComplete);
  EXPECT_EQ(table.Bits, 7u);  // the 7-bit end-of-block code ends the root table
  EXPECT_GT(list.BlockCount(), 1u);

  // Decode every symbol's canonical code through the tables.
  const auto codes = testing::CanonicalCodes(lengths);
  for (unsigned s = 0; s < 288; ++s) {
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < lengths[s]; ++i) reversed |= ((codes[s] >> (lengths[s] - 1 - i)) & 1) << i;
    const THuffmanEntry* e = list.Slots() + table.Root + (reversed & 0x7F);
    unsigned used = 0;
    if (e->Op > kOpLiteral && e->Op != kOpInvalid) {
      used = e->Bits;
      e = list.Slots() + e->Link + ((reversed >> used) & ((1u << (e->Op - kOpLiteral)) - 1));
    }
    EXPECT_EQ(used + e->Bits, lengths[s]) << s;
    if (s < 256) {
      EXPECT_EQ(e->Op, kOpLiteral) << s;
      EXPECT_EQ(e->Value, s);
    } else if (s == 256) {
      EXPECT_EQ(e->Op, kOpEndOfBlock);
    } else {
      EXPECT_EQ(e->Op, extra[s - 257]) << s;
      EXPECT_EQ(e->Value, base[s - 257]) << s;
    }
  }
  list.Release();
  EXPECT_EQ(list.BlockCount(), 0u);
}

}  // namespace
}  // namespace orv
