// Deflate64 (method 9) on streams built here bit by bit where it differs
// from deflate: length code 285 with 16 extra bits, distance codes 30 and
// 31 reaching up to 64 KB back, in fixed and dynamic blocks, across several
// windows and slides of the history. Each stream is decoded with the whole
// input at hand (the fast path) and a byte per read (the careful one); both
// must give the expected bytes and tell the host the same things. Cut and
// damaged streams end with the entry's failure or other bytes, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "archive/err_msgs.h"
#include "tests/decoders/InflateTestSupport.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BitWriter;
using testing::CodeSet;
using testing::LoggingHost;

struct Run64 {
  Run64(const Bytes& compressed, std::int32_t read_chunk, void (*decoder)(ExtractContext&) = Inflate64)
      : host(compressed), ctx(host, cancel) {
    host.cancel_flag = &cancel;
    host.read_chunk = read_chunk;
    ctx.BeginEntry(static_cast<std::int64_t>(compressed.size()), 0, false, 10);
    try {
      decoder(ctx);
    } catch (const testing::MemoryHost::Raised&) {
    }
    try {
      ctx.FlushWindow();
    } catch (const testing::MemoryHost::Raised&) {
    }
  }
  bool cancel = false;
  LoggingHost host;
  ExtractContext ctx;
};

constexpr unsigned kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr unsigned kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr unsigned kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};

// Writes a Deflate64 stream and keeps the bytes it stands for.
class Writer64 {
 public:
  void Stored(const Bytes& data, bool last) {
    w.Put(last ? 1 : 0, 1);
    w.Put(0, 2);
    w.AlignToByte();
    w.Put(static_cast<std::uint32_t>(data.size()), 16);
    w.Put(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
    w.PutBytes(data);
    expected.insert(expected.end(), data.begin(), data.end());
  }
  void StartFixed(bool last) {
    w.Put(last ? 1 : 0, 1);
    w.Put(1, 2);
    literals = &testing::FixedLiterals();
    distances = nullptr;  // fixed distance codes are the 5-bit code itself
  }
  void StartDynamic(bool last, const CodeSet& lit, const CodeSet& dist) {
    testing::WriteDynamicHeader(w, last, lit.lengths, dist.lengths);
    literals = &lit;
    distances = &dist;
  }
  void Literal(std::uint8_t b) {
    literals->Write(w, b);
    expected.push_back(b);
  }
  // Length code 285 when `long_code`, else the shortest code that fits.
  void Match(unsigned length, unsigned distance, bool long_code) {
    unsigned l = 28;
    if (!long_code)
      for (l = 27; kLengthBase[l] > length; --l) {
      }
    EXPECT_LT(length - kLengthBase[l], 1u << kLengthExtra[l]);
    literals->Write(w, 257 + l);
    w.Put(length - kLengthBase[l], kLengthExtra[l]);
    unsigned d = 31;
    while (kDistanceBase[d] > distance) --d;
    if (distances != nullptr)
      distances->Write(w, d);
    else
      w.PutCode(d, 5);
    w.Put(distance - kDistanceBase[d], d < 4 ? 0 : d / 2 - 1);
    for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  }
  void EndBlock() { literals->Write(w, 256); }
  Bytes Stream() const { return w.Bytes(); }

  BitWriter w;
  Bytes expected;
  const CodeSet* literals = nullptr;
  const CodeSet* distances = nullptr;
};

Bytes Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

// Decodes both ways and checks the bytes and that both told the host alike.
void ExpectDecodes(const Bytes& stream, const Bytes& expected) {
  Run64 whole(stream, 0);
  Run64 bytewise(stream, 1);
  EXPECT_TRUE(whole.host.errors.empty());
  EXPECT_EQ(whole.host.output.size(), expected.size());
  EXPECT_TRUE(whole.host.output == expected);
  EXPECT_EQ(whole.host.log, bytewise.host.log);
  EXPECT_TRUE(bytewise.host.output == expected);
  EXPECT_EQ(~whole.ctx.RunningCRC, testing::ZlibCrc(expected));
}

TEST(Inflate64, LengthCode285TakesSixteenExtraBits) {
  for (unsigned length : {3u, 258u, 259u, 32768u + 5, 65538u}) {
    SCOPED_TRACE(length);
    Writer64 w;
    w.StartFixed(true);
    for (char c : std::string("abc")) w.Literal(static_cast<std::uint8_t>(c));
    w.Match(length, 3, true);
    w.Literal('d');
    w.Match(258, 1, false);  // code 284 with its 5 extra bits, as in deflate
    w.EndBlock();
    ExpectDecodes(w.Stream(), w.expected);
  }
}

TEST(Inflate64, DistanceCodes30And31ReachSixtyFourKilobytesBack) {
  Writer64 w;
  w.Stored(Noise(65535, 1), false);
  w.Stored(Noise(30000, 2), false);
  // Several rounds, so the history is slid down a few times between them.
  for (int round = 0; round < 6; ++round) {
    w.StartFixed(false);
    w.Match(258, 65536, false);        // code 31, largest distance
    w.Match(100, 49153, false);        // code 31, smallest
    w.Match(40, 49152, false);         // code 30, largest
    w.Match(77, 32769, false);         // code 30, smallest
    w.Match(65538, 50000, true);       // the longest: more than two windows, overlapping itself
    w.Literal(static_cast<std::uint8_t>(round));
    w.EndBlock();
  }
  w.StartFixed(true);
  w.Match(1000, 65536, true);
  w.EndBlock();
  ExpectDecodes(w.Stream(), w.expected);
}

TEST(Inflate64, DynamicBlocksUseTheSameCodes) {
  // Literals at 9 bits, end of block at 2, code 285 at 3, code 284 at 4,
  // codes 257..272 at 8: a complete code. Every distance code at 5 bits.
  std::vector<std::uint8_t> lengths(286, 0);
  std::fill(lengths.begin(), lengths.begin() + 256, 9);
  lengths[256] = 2;
  lengths[285] = 3;
  lengths[284] = 4;
  std::fill(lengths.begin() + 257, lengths.begin() + 273, 8);
  const CodeSet literals(lengths);
  const CodeSet distances(std::vector<std::uint8_t>(32, 5));
  Writer64 w;
  w.Stored(Noise(60000, 3), false);
  w.StartDynamic(true, literals, distances);
  w.Match(3 + 60000, 60000, true);
  w.Literal('x');
  w.Match(258, 33000, false);
  w.Match(9000, 65536, true);
  w.Match(3, 1, false);
  w.EndBlock();
  ExpectDecodes(w.Stream(), w.expected);
}

TEST(Inflate64, DeflateKeepsItsOwnMeaningOfTheCodes) {
  // Distance code 30 is no code in deflate: the entry fails there.
  Writer64 w;
  w.Stored(Noise(40000, 4), false);
  w.StartFixed(true);
  w.Match(10, 40000, false);
  w.EndBlock();
  Run64 deflate(w.Stream(), 0, Inflate);
  EXPECT_FALSE(deflate.host.errors.empty());
  EXPECT_EQ(deflate.host.output.size(), 40000u);
  ExpectDecodes(w.Stream(), w.expected);
}

TEST(Inflate64, CutAndDamagedStreamsFailOrDifferWithoutHarm) {
  Writer64 w;
  w.Stored(Noise(20000, 5), false);
  w.StartFixed(true);
  for (int i = 0; i < 30; ++i) {
    const unsigned k = static_cast<unsigned>(i);
    w.Match(i % 2 == 0 ? 3 + 2300 * k : 3 + 8 * k, 1 + 1500 * k, i % 2 == 0);
    w.Literal(static_cast<std::uint8_t>(i));
  }
  w.EndBlock();
  const Bytes good = w.Stream();
  // Cut anywhere: the entry fails with "Bad block".
  for (std::size_t cut = 0; cut < good.size(); cut += cut < 20100 ? 997 : 7) {
    SCOPED_TRACE(cut);
    Run64 run(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), 0);
    ASSERT_FALSE(run.host.errors.empty());
    EXPECT_EQ(run.host.errors.back(), msg::kBadBlock);
  }
  // Flipped bits: a failure, other bytes (whose check then fails) or, where
  // the bit did not matter (padding, a copy of equal bytes), the same ones;
  // the same story on both paths.
  std::mt19937 rng(6);
  for (int i = 0; i < 300; ++i) {
    Bytes s = good;
    const std::size_t at = 20000 + rng() % (s.size() - 20000);
    s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    Run64 whole(s, 0);
    Run64 bytewise(s, 1);
    SCOPED_TRACE(at);
    EXPECT_EQ(whole.host.log, bytewise.host.log);
    EXPECT_TRUE(whole.host.output == bytewise.host.output);
  }
}

}  // namespace
}  // namespace orv
