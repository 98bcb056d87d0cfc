// DecodePpmd (method 98) against 7-Zip, the only writer at hand: the small
// archives of tests/zip/archives-ppmd/ (make-ppmd-archives.sh, restoration
// of a full model by restart and by cut-off included) decode to the data
// they were made from, which is made again here by the script's rules; where
// 7zz is installed, streams it writes at test time from varied inputs, at
// every order and several model sizes, decode to their input. Damaged
// streams and wrong headers end with the entry's failure, never a crash or a
// hang; the model's memory is reserved before it is allocated; Cancel,
// progress and chunked input as the other decoders have them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"
#include "tests/decoders/InflateTestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::LoggingHost;

// One PPMd entry decoded over memory, as DecodeEntry does it.
struct PpmdRun {
  PpmdRun(const Bytes& compressed, std::int64_t uncompressed_size, std::uint8_t progress_step = 10)
      : size(static_cast<std::int64_t>(compressed.size())), out_size(uncompressed_size), host(compressed),
        ctx(host, cancel), step(progress_step) {
    host.cancel_flag = &cancel;
  }
  PpmdRun& Go() {
    ctx.BeginEntry(size, out_size, false, step);
    try {
      DecodePpmd(ctx);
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
  std::int64_t out_size;
  bool cancel = false;
  LoggingHost host;
  ExtractContext ctx;
  std::uint8_t step;
};

// --- The data of make-ppmd-archives.sh, by the same rules -----------------

std::uint32_t NextLcg(std::uint32_t& x) { return x = x * 1103515245u + 12345u; }

Bytes Lines(std::size_t size) {
  static const char* const words[] = {"archive", "entry", "folder", "window",
                                      "setup",   "product", "install", "music"};
  Bytes text;
  for (int i = 0; text.size() < size; ++i) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "line %d: the %s of the %s holds %d bytes\n", i, words[i % 8],
                                words[(i * 5 + 3) % 8], (i * 7919) % 10007);
    text.insert(text.end(), line, line + n);
  }
  text.resize(size);
  return text;
}

Bytes Records() {
  Bytes b;
  std::uint32_t x = 99;
  for (std::uint32_t r = 0; b.size() < 8 * 1024; ++r) {
    NextLcg(x);
    b.push_back(static_cast<std::uint8_t>(r));
    b.push_back(static_cast<std::uint8_t>(r >> 8));
    b.insert(b.end(), (x >> 20) % 7, static_cast<std::uint8_t>(x >> 24));
    b.push_back(0x00);
    b.push_back(0xFF);
  }
  b.resize(8 * 1024);
  return b;
}

Bytes Coin(std::size_t size) {
  Bytes b;
  std::uint32_t x = 7;
  while (b.size() < size) b.push_back(NextLcg(x) >> 31 ? 'B' : 'A');
  return b;
}

// --- ZIP files --------------------------------------------------------------

struct ZipItem {
  std::string name;
  unsigned method = 0;
  std::uint32_t crc = 0;
  std::int64_t size = 0;
  Bytes stream;
};

// Every entry of a ZIP file through its central directory.
std::vector<ZipItem> ZipItems(const Bytes& zip) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(zip.at(at) | zip.at(at + 1) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t end = zip.size() - 22;
  while (u32(end) != 0x06054b50) --end;
  std::size_t at = u32(end + 16);
  std::vector<ZipItem> items(u16(end + 10));
  for (ZipItem& item : items) {
    EXPECT_EQ(u32(at), 0x02014b50u);
    item.method = u16(at + 10);
    item.crc = u32(at + 16);
    item.size = u32(at + 24);
    const std::size_t packed = u32(at + 20);
    item.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                     zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + u16(at + 28)));
    const std::size_t local = u32(at + 42);
    const std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    item.stream.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                       zip.begin() + static_cast<std::ptrdiff_t>(data + packed));
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return items;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

fs::path ArchivesFolder() { return fs::path(VR_SOURCE_DIR) / "tests" / "zip" / "archives-ppmd"; }

// The header of a stream: order, model size in MB and restoration method.
std::uint16_t Header(unsigned order, unsigned mb, unsigned restore) {
  return static_cast<std::uint16_t>((order - 1) | (mb - 1) << 4 | restore << 12);
}

// --- Archives written by 7-Zip ---------------------------------------------

TEST(Ppmd, ArchivesOf7ZipDecodeToTheirData) {
  const std::map<std::string, Bytes> files = {
      {"lines.txt", Lines(12 * 1024)}, {"records.bin", Records()}, {"coin.txt", Coin(64000)}};
  // Archive, the header 7-Zip wrote (what each was made to show) and its
  // entries.
  const struct {
    const char* archive;
    std::uint16_t header;
    std::size_t entries;
  } rows[] = {
      {"o2.zip", Header(2, 1, 0), 2},
      {"o6.zip", Header(6, 1, 0), 2},
      {"restart.zip", Header(16, 1, 0), 1},  // the model fills and restarts
      {"cutoff.zip", Header(16, 1, 1), 1},   // the model fills and is cut off
  };
  for (const auto& row : rows) {
    const Bytes zip = ReadFile(ArchivesFolder() / row.archive);
    ASSERT_FALSE(zip.empty()) << "no " << row.archive << " in " << ArchivesFolder();
    const std::vector<ZipItem> items = ZipItems(zip);
    ASSERT_EQ(items.size(), row.entries) << row.archive;
    for (const ZipItem& item : items) {
      SCOPED_TRACE(std::string(row.archive) + " " + item.name);
      ASSERT_EQ(item.method, 98u);
      ASSERT_GE(item.stream.size(), 2u);
      EXPECT_EQ(item.stream[0] | item.stream[1] << 8, row.header);
      ASSERT_EQ(files.count(item.name), 1u);
      const Bytes& data = files.at(item.name);
      EXPECT_EQ(item.crc, testing::ZlibCrc(data));
      for (std::int32_t chunk : {0, 1}) {
        PpmdRun run(item.stream, item.size);
        run.host.read_chunk = chunk;
        run.Go();
        EXPECT_TRUE(run.host.errors.empty());
        EXPECT_TRUE(run.host.output == data) << run.host.output.size() << " bytes instead of " << data.size();
        EXPECT_EQ(~run.ctx.RunningCRC, item.crc);
        ASSERT_FALSE(run.host.progress.empty());
        EXPECT_EQ(run.host.progress.back(), 100);
      }
    }
  }
}

TEST(Ppmd, ReadsInPiecesAsInOne) {
  const Bytes zip = ReadFile(ArchivesFolder() / "o6.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem item = ZipItems(zip).at(0);
  PpmdRun whole(item.stream, item.size, 5);
  whole.Go();
  PpmdRun bytewise(item.stream, item.size, 5);
  bytewise.host.read_chunk = 1;
  bytewise.Go();
  EXPECT_TRUE(whole.host.errors.empty());
  EXPECT_EQ(whole.host.log, bytewise.host.log);
  EXPECT_GE(whole.host.progress.size(), 10u);
}

// --- Differential against 7zz ---------------------------------------------

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

// Text, binary records, runs and noise in stretches, the kind of input that
// fills a small model quickly and keeps it changing.
Bytes Varied(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  const Bytes text = Lines(64 * 1024);
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0: {
        const std::size_t from = rng() % (text.size() - 4096);
        b.insert(b.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
                 text.begin() + static_cast<std::ptrdiff_t>(from + rng() % 4096));
        break;
      }
      case 1:
        b.insert(b.end(), 1 + rng() % 400, static_cast<std::uint8_t>(rng()));
        break;
      case 2:
        for (unsigned n = rng() % 300; n > 0; --n) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        for (unsigned n = rng() % 200; n > 0; --n) {
          const std::uint32_t v = rng() % 5000;
          b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0, 0x40});
        }
        break;
    }
  }
  b.resize(size);
  return b;
}

TEST(Ppmd, DecodesWhat7zzWritesAtEveryOrderAndModelSize) {
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz is not installed";
  const fs::path dir = fs::temp_directory_path() / ("vr_ppmd_7z_" + std::to_string(getpid()));
  fs::create_directories(dir);
  Bytes all_bytes;
  for (int r = 0; r < 40; ++r)
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<std::uint8_t>(i ^ r));
  Bytes text_and_noise = Lines(100000);
  const Bytes noise = Noise(30000, 3);
  text_and_noise.insert(text_and_noise.end(), noise.begin(), noise.end());
  const struct {
    const char* name;
    Bytes data;
    const char* options;
  } cases[] = {
      {"short-run", Bytes(64, 'a'), "-mo=6"},
      {"run", Bytes(300000, 'r'), "-mo=6"},
      {"all-bytes", all_bytes, "-mo=3"},
      {"text-and-noise-o2", text_and_noise, "-mo=2 -mmem=1m"},
      {"text-and-noise-o16", text_and_noise, "-mx=9 -mo=16 -mmem=64m"},
      {"lines-o8", Lines(300000), "-mo=8 -mmem=16m"},
      // The model fills again and again: restart at levels below 7, cut-off
      // at 7 and above.
      {"varied-restart-o16", Varied(1500000, 1), "-mx=5 -mo=16 -mmem=1m"},
      {"varied-cutoff-o16", Varied(1500000, 1), "-mx=9 -mo=16 -mmem=1m"},
      {"varied-restart-o4", Varied(1500000, 2), "-mx=5 -mo=4 -mmem=1m"},
      {"varied-cutoff-o4", Varied(1500000, 2), "-mx=9 -mo=4 -mmem=1m"},
      {"varied-cutoff-o10-2m", Varied(2500000, 3), "-mx=9 -mo=10 -mmem=2m"},
      {"coin-cutoff-o12", Coin(300000), "-mx=9 -mo=12 -mmem=1m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.options);
    const fs::path file = dir / "entry.bin";
    const fs::path zip = dir / "out.zip";
    fs::remove(zip);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
    const std::string command = "cd '" + dir.string() + "' && 7zz a -tzip -mm=PPMd " + c.options +
                                " out.zip entry.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ZipItem item = ZipItems(ReadFile(zip)).at(0);
    ASSERT_EQ(item.method, 98u) << "7-Zip stored it";
    PpmdRun run(item.stream, item.size);
    run.Go();
    EXPECT_TRUE(run.host.errors.empty());
    EXPECT_TRUE(run.host.output == c.data) << run.host.output.size() << " bytes instead of " << c.data.size();
  }
  fs::remove_all(dir);
}

// --- Damaged streams and wrong headers -------------------------------------

TEST(Ppmd, DamagedStreamsFailTheEntry) {
  const Bytes zip = ReadFile(ArchivesFolder() / "cutoff.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem good = ZipItems(zip).at(0);
  const Bytes data = Coin(64000);
  const std::size_t n = good.stream.size();
  auto cut = [&](std::size_t keep) { return Bytes(good.stream.begin(), good.stream.begin() + static_cast<std::ptrdiff_t>(keep)); };
  auto flip = [&](std::size_t at, std::uint8_t mask) {
    Bytes b = good.stream;
    b[at] ^= mask;
    return b;
  };
  auto header = [&](std::uint16_t h) {
    Bytes b = good.stream;
    b[0] = static_cast<std::uint8_t>(h);
    b[1] = static_cast<std::uint8_t>(h >> 8);
    return b;
  };
  // A damaged stream may also decode to other bytes of the right length
  // without noticing: then the entry's CRC check fails it.
  const int kAnyFailure = 0;
  const struct {
    const char* what;
    Bytes stream;
    std::int64_t size;
    int error;  // the error it must end with, or kAnyFailure
  } cases[] = {
      {"nothing", {}, 64000, msg::kBadBlock},
      {"one byte of the header", cut(1), 64000, msg::kBadBlock},
      {"the header alone", cut(2), 64000, msg::kBadBlock},
      {"three bytes of the range decoder's start", cut(5), 64000, msg::kBadBlock},
      {"cut after the start", cut(6), 64000, msg::kBadBlock},
      {"cut in the middle", cut(n / 2), 64000, msg::kBadBlock},
      // (The last few bytes are the range coder's flush after the end marker,
      // which a decoder that stops at the entry's size does not need.)
      {"cut near the end", cut(n - 12), 64000, msg::kBadBlock},
      {"the size beyond the stream", good.stream, 64001, msg::kBadBlock},
      {"a range decoder that cannot start", [&] {
         Bytes b = cut(2);
         b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34});
         return b;
       }(), 64000, msg::kBadBlock},
      {"order 1", header(Header(1, 1, 1)), 64000, msg::kBadBlock},
      {"restoration 2 (freeze)", header(Header(16, 1, 2)), 64000, msg::kUnsupportedMethod},
      {"restoration 3", header(Header(16, 1, 3)), 64000, msg::kBadBlock},
      {"restoration 15", header(Header(16, 1, 15)), 64000, msg::kBadBlock},
      {"another order", header(Header(5, 1, 1)), 64000, kAnyFailure},
      {"another model size", header(Header(16, 2, 1)), 64000, kAnyFailure},
      {"restart instead of cut-off", header(Header(16, 1, 0)), 64000, kAnyFailure},
      {"a flipped bit at the start", flip(3, 0x10), 64000, kAnyFailure},
      {"a flipped bit in the middle", flip(n / 2, 0x01), 64000, kAnyFailure},
      {"a flipped bit near the end", flip(n - 12, 0x80), 64000, kAnyFailure},
      {"zeros in the middle", [&] {
         Bytes b = good.stream;
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(n / 3), b.begin() + static_cast<std::ptrdiff_t>(n / 3 + 64), 0);
         return b;
       }(), 64000, kAnyFailure},
      {"ones in the middle", [&] {
         Bytes b = good.stream;
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(n / 3), b.begin() + static_cast<std::ptrdiff_t>(n / 3 + 64), 0xFF);
         return b;
       }(), 64000, kAnyFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PpmdRun run(c.stream, c.size);
    run.Go();
    if (c.error != kAnyFailure) {
      EXPECT_EQ(run.host.errors, std::vector<int>{c.error});
    } else {
      EXPECT_TRUE(run.Failed() || run.host.output != data) << "decoded the data despite the damage";
      EXPECT_LE(run.host.output.size(), static_cast<std::size_t>(c.size));
    }
    // What a failed header or start refuses, it refuses before writing.
    if (c.error != kAnyFailure && c.stream.size() <= 6) {
      EXPECT_TRUE(run.host.output.empty());
    }
  }
}

TEST(Ppmd, RandomGarbageEndsWithoutACrashOrAHang) {
  for (unsigned seed = 0; seed < 64; ++seed) {
    SCOPED_TRACE(seed);
    Bytes b = Noise(200 + seed * 31, seed);
    // Orders 1 to 16, a 2 MB model, restart or cut-off.
    b[0] = static_cast<std::uint8_t>(seed % 16 | 0x10);
    b[1] = static_cast<std::uint8_t>(seed >> 4 & 1) << 4;
    PpmdRun run(b, 30000);
    run.Go();
    EXPECT_LE(run.host.output.size(), 30000u);
  }
}

TEST(Ppmd, EndsAtTheEntrysSizeEvenWhereTheStreamGoesOn) {
  const Bytes zip = ReadFile(ArchivesFolder() / "o6.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem item = ZipItems(zip).at(0);
  const Bytes data = Lines(12 * 1024);
  PpmdRun run(item.stream, 1000);
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_TRUE(run.host.output == Bytes(data.begin(), data.begin() + 1000));
}

// --- Memory, Cancel, writes --------------------------------------------------

TEST(Ppmd, TheModelsSizeIsReservedAndRefusedAboveTheLimit) {
  const Bytes zip = ReadFile(ArchivesFolder() / "o2.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem item = ZipItems(zip).at(0);
  PpmdRun refused(item.stream, item.size);
  refused.ctx.MaxDecoderMemory = (1u << 20) - 1;
  refused.Go();
  EXPECT_EQ(refused.host.errors, std::vector<int>{msg::kDecoderMemoryLimit});
  EXPECT_TRUE(refused.host.output.empty());

  PpmdRun allowed(item.stream, item.size);
  allowed.ctx.MaxDecoderMemory = 1u << 20;
  allowed.Go();
  EXPECT_TRUE(allowed.host.errors.empty());
  EXPECT_EQ(allowed.ctx.DecoderMemory, 1u << 20);

  // The largest size a header can declare, 256 MB, is asked for as such.
  Bytes big = item.stream;
  big[0] = static_cast<std::uint8_t>(Header(6, 256, 0));
  big[1] = static_cast<std::uint8_t>(Header(6, 256, 0) >> 8);
  PpmdRun huge(big, item.size);
  huge.ctx.MaxDecoderMemory = 255u << 20;
  huge.Go();
  EXPECT_EQ(huge.host.errors, std::vector<int>{msg::kDecoderMemoryLimit});
}

TEST(Ppmd, CancelStopsTheEntryWithoutAnError) {
  const Bytes zip = ReadFile(ArchivesFolder() / "restart.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem item = ZipItems(zip).at(0);
  PpmdRun run(item.stream, item.size);
  run.host.on_progress = [&](std::uint8_t percent) {
    if (percent >= 30) run.cancel = true;
  };
  run.Go();
  EXPECT_TRUE(run.host.errors.empty());
  EXPECT_LT(run.host.output.size(), static_cast<std::size_t>(item.size));
  const Bytes data = Coin(64000);
  EXPECT_TRUE(std::equal(run.host.output.begin(), run.host.output.end(), data.begin()));
}

TEST(Ppmd, AFailedWriteEndsTheEntry) {
  const Bytes zip = ReadFile(ArchivesFolder() / "restart.zip");
  ASSERT_FALSE(zip.empty());
  const ZipItem item = ZipItems(zip).at(0);
  PpmdRun run(item.stream, item.size);
  run.host.fail_writes = true;
  run.Go();
  ASSERT_FALSE(run.host.errors.empty());
  EXPECT_EQ(run.host.errors.front(), msg::kErrorWritingFile);
}

}  // namespace
}  // namespace orv
