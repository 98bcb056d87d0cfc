// Bunzip2 against libbz2: streams that libbz2 makes here from varied inputs
// decode to their input; randomised blocks (which no writer makes any more)
// are made from libbz2's own by setting the flag and taking libbz2's output
// as the truth; damaged streams end with the entry's failure ("Bad block",
// raised), never a crash or a hang, and where libbz2 accepts a mutated
// stream we give its bytes. Cancel, progress and the memory limit as the
// other decoders have them.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"
#include "tests/decoders/InflateTestSupport.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::LoggingHost;

Bytes Compress(const Bytes& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 50 + 1024);
  Bytes out(size);
  static char nothing = 0;  // libbz2 takes no null source, even for 0 bytes
  char* source = data.empty() ? &nothing : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  const int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                                         static_cast<unsigned int>(data.size()), level, 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(size);
  return out;
}

// libbz2's verdict on an entry: every stream in turn, as far as another
// "BZh" and a level digit follow; true when all of them end properly.
bool LibBz2Decode(const Bytes& in, Bytes& out, std::size_t limit = std::size_t{64} << 20) {
  out.clear();
  std::size_t at = 0;
  bool first = true;
  while (first || (in.size() - at >= 4 && in[at] == 'B' && in[at + 1] == 'Z' && in[at + 2] == 'h' &&
                   in[at + 3] >= '1' && in[at + 3] <= '9')) {
    first = false;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + at));
    s.avail_in = static_cast<unsigned int>(in.size() - at);
    int r;
    char buf[65536];
    do {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      r = BZ2_bzDecompress(&s);
      out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
      if (out.size() > limit) r = BZ_MEM_ERROR;
    } while (r == BZ_OK && (s.avail_in > 0 || s.avail_out == 0));
    at = in.size() - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    if (r != BZ_STREAM_END) return false;
  }
  return true;
}

// One bzip2 entry decoded over memory, as DecodeEntry does it.
struct Bzip2Run {
  explicit Bzip2Run(const Bytes& compressed, std::uint8_t progress_step = 10)
      : size(static_cast<std::int64_t>(compressed.size())), host(compressed), ctx(host, cancel), step(progress_step) {
    host.cancel_flag = &cancel;
  }
  Bzip2Run& Go() {
    ctx.BeginEntry(size, 0, false, step);
    try {
      DecodeBzip2(ctx);
    } catch (const testing::MemoryHost::Raised&) {
    }
    try {
      ctx.FlushWindow();
    } catch (const testing::MemoryHost::Raised&) {
    }
    return *this;
  }
  bool Failed() const { return !host.errors.empty(); }

  std::int64_t size;
  bool cancel = false;
  LoggingHost host;
  ExtractContext ctx;
  std::uint8_t step;
};

Bytes Text(std::size_t size, unsigned seed) {
  static const char* words[] = {"bzip2", "block", "sort", "the", "of", "selector", "run", "a", "Huffman", "\n"};
  std::mt19937 rng(seed);
  Bytes t;
  while (t.size() < size) {
    const char* w = words[rng() % 10];
    t.insert(t.end(), w, w + std::strlen(w));
    t.push_back(' ');
  }
  t.resize(size);
  return t;
}

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

// Runs of every length from 1 to 600 (across the 4 + 255 limit of a run and
// its count), of changing bytes.
Bytes Runs() {
  Bytes b;
  for (unsigned len = 1; len <= 600; ++len) b.insert(b.end(), len, static_cast<std::uint8_t>(len * 7));
  return b;
}

struct Case {
  const char* name;
  Bytes data;
  int level;
};

std::vector<Case> Cases() {
  Bytes mixed = Text(150000, 3);
  const Bytes noise = Noise(60000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  return {
      {"empty", {}, 9},
      {"one-byte", {'x'}, 9},
      {"four-equal", Bytes(4, 'q'), 9},
      {"five-equal", Bytes(5, 'q'), 9},
      {"run-of-a-million", Bytes(1000000, 'a'), 9},
      {"runs-1-to-600", Runs(), 9},
      {"all-bytes", [] {
         Bytes b;
         for (int r = 0; r < 40; ++r)
           for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i ^ r));
         return b;
       }(), 9},
      {"incompressible", Noise(300000, 1), 9},
      {"text-level-9", Text(200000, 2), 9},
      {"several-blocks-level-1", Text(350000, 5), 1},
      {"mixed-level-2", mixed, 2},
  };
}

TEST(Bunzip2, DecodesWhatLibbz2MakesToTheInput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bzip2Run run(Compress(c.data, c.level));
    run.Go();
    EXPECT_TRUE(run.host.errors.empty());
    EXPECT_TRUE(run.host.output == c.data) << run.host.output.size() << " bytes instead of " << c.data.size();
    EXPECT_EQ(~run.ctx.RunningCRC, testing::ZlibCrc(c.data));
    EXPECT_EQ(run.ctx.OutCount, static_cast<std::int64_t>(c.data.size()));
    ASSERT_FALSE(run.host.progress.empty());
    EXPECT_EQ(run.host.progress.back(), 100);
  }
}

TEST(Bunzip2, DecodesConcatenatedStreamsOfDifferentLevels) {
  const Bytes a = Text(120000, 6), b = {}, c = Noise(5000, 7), d = Bytes(300000, 0);
  Bytes entry, expected;
  int level = 1;
  for (const Bytes* part : {&a, &b, &c, &d}) {
    const Bytes s = Compress(*part, level);
    level = std::min(level + 3, 9);
    entry.insert(entry.end(), s.begin(), s.end());
    expected.insert(expected.end(), part->begin(), part->end());
  }
  Bzip2Run run(entry);
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_TRUE(run.host.output == expected);
}

TEST(Bunzip2, IgnoresBytesAfterTheLastStreamThatStartNoStream) {
  const Bytes data = Text(1000, 8);
  for (const Bytes& tail : {Bytes{0}, Bytes{0, 0, 0, 0, 0, 0}, Bytes{'B', 'Z', 'h'}, Bytes{'B', 'Z', 'x', '9', 1}}) {
    Bytes entry = Compress(data, 9);
    entry.insert(entry.end(), tail.begin(), tail.end());
    Bzip2Run run(entry);
    run.Go();
    EXPECT_TRUE(run.host.errors.empty());
    EXPECT_TRUE(run.host.output == data);
  }
}

// The randomised flag sits right after the first block's CRC; the stream
// CRC of a one-block stream is that block's CRC again, 32 bits before the
// padding at the end.
std::uint32_t BlockCrc(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : data) {
    crc ^= static_cast<std::uint32_t>(b) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

void PutBits(Bytes& s, std::size_t bit, std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bit) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((value >> (count - 1 - i)) & 1)
      s[bit / 8] |= mask;
    else
      s[bit / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

TEST(Bunzip2, UndoesRandomisedBlocksAsLibbz2Does) {
  for (const Bytes& data : {Text(50000, 9), Runs(), Bytes(700000, 'z')}) {
    Bytes s = Compress(data, 9);
    ASSERT_EQ(s[14] & 0x80, 0);
    s[14] |= 0x80;
    // libbz2 gives the randomised block's bytes and then fails its CRC.
    Bytes truth;
    LibBz2Decode(s, truth);
    ASSERT_FALSE(truth.empty());
    const std::uint32_t crc = BlockCrc(truth);
    PutBits(s, 80, crc, 32);
    // The stream CRC ends where the padding (at most 7 zero bits) begins.
    std::size_t end = s.size() * 8;
    while (((s[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1) == 0) --end;
    // The last CRC bit may itself be 0: find the end mark instead.
    std::size_t mark = s.size() * 8 - 80;
    for (;; --mark) {
      std::uint64_t v = 0;
      for (std::size_t k = 0; k < 48; ++k) v = v << 1 | ((s[(mark + k) / 8] >> (7 - (mark + k) % 8)) & 1);
      if (v == 0x177245385090) break;
    }
    PutBits(s, mark + 48, crc, 32);
    Bytes check;
    ASSERT_TRUE(LibBz2Decode(s, check));
    ASSERT_TRUE(check == truth);
    Bzip2Run run(s);
    run.Go();
    EXPECT_TRUE(run.host.errors.empty());
    EXPECT_TRUE(run.host.output == truth);
  }
}

// --- Damaged streams --------------------------------------------------------

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

TEST(Bunzip2, DamagedStreamsFailTheEntry) {
  const Bytes data = Text(250000, 10);
  const Bytes good = Compress(data, 1);  // three blocks
  const std::vector<Damage> damages = {
      {"empty entry", [](Bytes& s) { s.clear(); }},
      {"header only", [](Bytes& s) { s.resize(4); }},
      {"cut in the first block", [](Bytes& s) { s.resize(s.size() / 5); }},
      {"cut in the last block", [](Bytes& s) { s.erase(s.end() - 40, s.end()); }},
      {"cut before the stream CRC", [](Bytes& s) { s.erase(s.end() - 5, s.end()); }},
      {"last byte missing", [](Bytes& s) { s.pop_back(); }},
      {"not BZh", [](Bytes& s) { s[2] = 'H'; }},
      {"level 0", [](Bytes& s) { s[3] = '0'; }},
      {"block magic", [](Bytes& s) { s[5] ^= 0x10; }},
      {"block CRC", [](Bytes& s) { s[12] ^= 0x01; }},
      {"stream CRC", [](Bytes& s) { s[s.size() - 2] ^= 0x20; }},
      {"flipped bit in the data", [](Bytes& s) { s[s.size() / 2] ^= 0x08; }},
      {"origin pointer past the block", [](Bytes& s) { s[14] |= 0x7F; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes s = good;
    d.apply(s);
    Bytes ignored;
    EXPECT_FALSE(LibBz2Decode(s, ignored));
    Bzip2Run run(s);
    run.Go();
    // Damage behind the last byte of data (the stream's CRC, its end mark)
    // leaves the bytes right; the entry fails all the same.
    ASSERT_FALSE(run.host.errors.empty());
    EXPECT_EQ(run.host.errors.back(), msg::kBadBlock);
  }
}

TEST(Bunzip2, MutatedStreamsEndAsLibbz2Ends) {
  std::mt19937 rng(11);
  const std::vector<Bytes> seeds = {Compress(Text(20000, 12), 9), Compress(Runs(), 9),
                                    Compress(Noise(3000, 13), 9)};
  for (int i = 0; i < 600; ++i) {
    Bytes s = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0:
        case 1:
          s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        case 2:
          s[at] = static_cast<std::uint8_t>(rng());
          break;
        default:
          s.resize(at);
          if (s.empty()) s.push_back('B');
          break;
      }
    }
    Bytes theirs;
    const bool ok = LibBz2Decode(s, theirs);
    Bzip2Run run(s);
    run.Go();
    SCOPED_TRACE(i);
    EXPECT_EQ(!run.Failed(), ok);
    if (ok) {
      EXPECT_TRUE(run.host.output == theirs);
    }
  }
}

// --- Host contract ------------------------------------------------------------

TEST(Bunzip2, CancelAtAProgressReportStopsQuietly) {
  const Bytes data = Text(400000, 14);
  Bzip2Run run(Compress(data, 1), 5);
  run.host.on_progress = [&](std::uint8_t percent) {
    if (percent >= 20) run.cancel = true;
  };
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_LT(run.host.output.size(), data.size());
  EXPECT_TRUE(std::equal(run.host.output.begin(), run.host.output.end(), data.begin()));
}

TEST(Bunzip2, CancelAtAWindowWrittenStopsThere) {
  const Bytes data = Text(300000, 15);
  Bzip2Run run(Compress(data, 9));
  run.host.cancel_on_write = &run.cancel;
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_EQ(run.host.output.size(), static_cast<std::size_t>(kWindowSize));
}

TEST(Bunzip2, ProgressRisesToAHundredWhateverTheReads) {
  const Bytes data = Text(300000, 16);
  for (std::int32_t chunk : {0, 1, 1000}) {
    Bzip2Run run(Compress(data, 2), 10);
    run.host.read_chunk = chunk;
    run.Go();
    EXPECT_TRUE(run.host.output == data);
    EXPECT_TRUE(std::is_sorted(run.host.progress.begin(), run.host.progress.end()));
    EXPECT_EQ(run.host.progress.back(), 100);
    EXPECT_GE(run.host.progress.size(), 10u);
  }
}

TEST(Bunzip2, BlockMemoryBeyondTheLimitFailsBeforeAnythingIsWritten) {
  const Bytes data = Text(1000, 17);
  Bzip2Run big(Compress(data, 9));
  big.ctx.MaxDecoderMemory = 9 * 100000 * 4 - 1;
  big.Go();
  EXPECT_EQ(big.host.errors, std::vector<int>{msg::kDecoderMemoryLimit});
  EXPECT_TRUE(big.host.output.empty());

  Bzip2Run small(Compress(data, 1));
  small.ctx.MaxDecoderMemory = 9 * 100000 * 4 - 1;
  small.Go();
  EXPECT_TRUE(small.host.errors.empty());
  EXPECT_TRUE(small.host.output == data);
}

TEST(Bunzip2, AFailedWriteEndsTheEntry) {
  const Bytes data = Text(200000, 18);
  Bzip2Run run(Compress(data, 9));
  run.host.fail_writes = true;
  run.Go();
  ASSERT_FALSE(run.host.errors.empty());
  EXPECT_EQ(run.host.errors.front(), msg::kErrorWritingFile);
  EXPECT_EQ(run.host.flushes.front(), kWindowSize);
}

}  // namespace
}  // namespace orv
