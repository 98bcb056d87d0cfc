// Inflate against two encoders: zlib at every level and strategy (raw
// deflate, window bits -15) over text, binary, random and degenerate inputs,
// and 7-Zip's deflate encoder, whose block layout differs. Every stream must
// decode byte-identical, with zlib's CRC and without a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/decoders/InflateTestSupport.h"
#include "tests/support/ZlibDeflate.h"

namespace orv {
namespace {

using testing::InflateRun;
using testing::RawDeflate;
using testing::ZlibCrc;
using Bytes = std::vector<std::uint8_t>;

// Deterministic inputs of different character.
struct Input {
  std::string name;
  Bytes data;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  std::uint32_t x = 12345;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {'A'}});

  static const char* words[] = {"velmora", "setup", "the", "window", "archive", "entry", "of", "and",
                                "folder",  "scheme", "a",  "file",   "to",      "install", "in", "progress"};
  Bytes text;
  while (text.size() < 60000) {
    const char* w = words[next() % 16];
    text.insert(text.end(), w, w + std::strlen(w));
    text.push_back(next() % 11 == 0 ? '\n' : ' ');
  }
  inputs.push_back({"text", text});

  Bytes random(70000);  // beyond one stored block
  for (auto& b : random) b = static_cast<std::uint8_t>(next());
  inputs.push_back({"random", random});

  Bytes binary;  // records with counters, small integers and padding, like an executable's tables
  for (std::uint32_t i = 0; binary.size() < 50000; ++i) {
    const std::uint32_t fields[4] = {i, i * 16 + 0x400000, next() % 64, 0};
    const auto* p = reinterpret_cast<const std::uint8_t*>(fields);
    binary.insert(binary.end(), p, p + sizeof fields);
  }
  inputs.push_back({"binary", binary});

  Bytes runs;
  while (runs.size() < 40000) runs.insert(runs.end(), 1 + next() % 2000, static_cast<std::uint8_t>(next() % 3));
  inputs.push_back({"long runs", runs});
  inputs.push_back({"zeros", Bytes(40000, 0)});

  Bytes mixed = text;
  mixed.insert(mixed.begin() + 30000, random.begin(), random.begin() + 20000);
  inputs.push_back({"text with an incompressible middle", mixed});
  return inputs;
}

void ExpectDecodes(const Bytes& stream, const Bytes& expected) {
  InflateRun run(stream, 5);
  run.Go();
  ASSERT_TRUE(run.host.errors.empty()) << "first message " << run.host.errors.front();
  ASSERT_EQ(run.host.output.size(), expected.size());
  EXPECT_TRUE(run.host.output == expected);
  EXPECT_EQ(run.Crc(), ZlibCrc(expected));
  ASSERT_FALSE(run.host.progress.empty());
  EXPECT_EQ(run.host.progress.back(), 100);
  for (std::size_t i = 0; i + 1 < run.host.flushes.size(); ++i) EXPECT_EQ(run.host.flushes[i], 32768);
}

TEST(InflateDifferentialTest, EveryZlibLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Input& input : Inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        // Every level with the default strategy; the others at a fast, the
        // default and the best level.
        if (strategy != Z_DEFAULT_STRATEGY && level != 1 && level != 6 && level != 9) continue;
        SCOPED_TRACE(input.name + ", level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
        ExpectDecodes(RawDeflate(input.data, level, strategy), input.data);
      }
    }
  }
}

TEST(InflateDifferentialTest, SmallMemoryLevelsMakeManySmallBlocks) {
  const auto inputs = Inputs();
  for (int mem_level : {1, 2, 9}) {
    SCOPED_TRACE(mem_level);
    ExpectDecodes(RawDeflate(inputs[2].data, 6, Z_DEFAULT_STRATEGY, mem_level), inputs[2].data);
  }
}

// Entries of many windows: the decoder keeps several windows in one buffer
// and slides the history down only now and then, so matches and stored runs
// must cross both the window writes and the slides. Long matches at every
// distance make the crossings likely at every level; short periods (2..7)
// take the pattern copy.
TEST(InflateDifferentialTest, EntriesOfManyWindows) {
  const auto inputs = Inputs();
  Bytes data;
  std::uint32_t x = 99;
  while (data.size() < 400000) {
    x = x * 1103515245 + 12345;
    const Bytes& from = inputs[2 + (x >> 8) % 3].data;  // text, random or binary
    const std::size_t length = 3 + (x >> 12) % 600;
    const std::size_t at = (x >> 4) % (from.size() - length);
    if ((x >> 20) % 3 == 0 && data.size() > 33000) {  // repeat earlier output, up to 32 KB back
      const std::size_t back = (x >> 24) % 4 == 0 ? 2 + (x >> 5) % 6 : 1 + (x >> 5) % 32768;
      for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - back]);
    } else {
      data.insert(data.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
                  from.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
  }
  for (int level : {0, 1, 6, 9}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
      ExpectDecodes(RawDeflate(data, level, strategy), data);
    }
  }
}

TEST(InflateDifferentialTest, StoredBlocksBeyondSixtyFourKilobytes) {
  const auto inputs = Inputs();
  const Bytes& random = inputs[3].data;  // 70000 bytes: more than one stored block
  const Bytes stream = RawDeflate(random, 0, Z_DEFAULT_STRATEGY);
  ASSERT_GT(stream.size(), random.size());
  ExpectDecodes(stream, random);
}

// The compressed stream of the first entry of a ZIP file and its method,
// found through the central directory (so a data descriptor does not matter).
Bytes FirstEntryStream(const Bytes& zip, unsigned& method) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(zip.at(at) | zip.at(at + 1) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t end = zip.size() - 22;
  while (u32(end) != 0x06054b50) --end;
  const std::size_t central = u32(end + 16);
  EXPECT_EQ(u32(central), 0x02014b50u);
  method = u16(central + 10);
  const std::size_t size = u32(central + 20);
  const std::size_t local = u32(central + 42);
  const std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
  return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(data),
               zip.begin() + static_cast<std::ptrdiff_t>(data + size));
}

TEST(InflateDifferentialTest, SevenZipDeflateStreams) {
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz is not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("vr_inflate_7z_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const Input& input : Inputs()) {
    if (input.data.size() < 2 || input.name == "random") continue;  // 7-Zip would store these
    for (const char* level : {"-mx=1", "-mx=9"}) {
      SCOPED_TRACE(input.name + " " + level);
      const auto file = dir / "entry.bin";
      const auto zip = dir / "out.zip";
      std::filesystem::remove(zip);
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data.data()), static_cast<std::streamsize>(input.data.size()));
      const std::string command = "cd '" + dir.string() + "' && 7zz a -tzip -mm=Deflate " + level +
                                  " out.zip entry.bin >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::ifstream in(zip, std::ios::binary);
      const Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      unsigned method = 0;
      const Bytes stream = FirstEntryStream(archive, method);
      if (method == 0) continue;  // 7-Zip keeps incompressible data stored
      ASSERT_EQ(method, 8u);
      ExpectDecodes(stream, input.data);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv
