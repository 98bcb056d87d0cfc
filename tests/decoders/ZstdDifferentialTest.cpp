// The Zstandard decoder against libzstd: frames libzstd makes here from
// inputs of different character, at several levels and window sizes, with
// and without checksum and content size, one or several per entry, must
// decode to the input without a message. Damaged frames must end with the
// entry's failure (a message, never a crash or a hang); frames that need a
// dictionary or more memory than allowed are refused before anything is
// written. The last tests run Zstandard entries through TUnZIP. (Cross
// builds have no libzstd: ZstdTest.cpp holds what runs under Wine too.)
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"
#include "tests/support/MemoryHost.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryHost;

// --- Making frames -----------------------------------------------------------

struct FrameOptions {
  int level = 3;
  bool checksum = true;
  bool content_size = true;  // false: streamed, the size never pledged
  int window_log = 0;        // 0: the level's; otherwise with long-distance matching
  int flush_every = 0;       // bytes after which a block is ended, 0 to leave it to libzstd
};

Bytes Compress(const Bytes& data, const FrameOptions& o) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, o.level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, o.checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, o.content_size ? 1 : 0);
  if (o.window_log != 0) {
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, o.window_log);
    ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  }
  Bytes out(ZSTD_compressBound(data.size()) + 64);
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  if (o.flush_every != 0) {
    // Each flush ends a block: many small blocks, whose literals and
    // sequence tables are repeated or reused from the block before.
    ZSTD_CCtx_setPledgedSrcSize(c, data.size());
    for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(o.flush_every)) {
      ZSTD_inBuffer src{data.data() + at, std::min<std::size_t>(static_cast<std::size_t>(o.flush_every), data.size() - at), 0};
      while (ZSTD_compressStream2(c, &dst, &src, ZSTD_e_flush) != 0) {
      }
    }
    ZSTD_inBuffer none{nullptr, 0, 0};
    EXPECT_EQ(ZSTD_compressStream2(c, &dst, &none, ZSTD_e_end), 0u);
  } else if (o.content_size) {
    ZSTD_inBuffer src{data.data(), data.size(), 0};
    const std::size_t left = ZSTD_compressStream2(c, &dst, &src, ZSTD_e_end);
    EXPECT_EQ(left, 0u);
  } else {
    // Fed in pieces, so that the frame is written before the size is known.
    for (std::size_t at = 0; at < data.size(); at += 100000) {
      ZSTD_inBuffer src{data.data() + at, std::min<std::size_t>(100000, data.size() - at), 0};
      ZSTD_compressStream2(c, &dst, &src, ZSTD_e_continue);
    }
    ZSTD_inBuffer none{nullptr, 0, 0};
    EXPECT_EQ(ZSTD_compressStream2(c, &dst, &none, ZSTD_e_end), 0u);
  }
  ZSTD_freeCCtx(c);
  out.resize(dst.pos);
  return out;
}

std::uint32_t NextRandom(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

struct Input {
  std::string name;
  Bytes data;
};

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> v;
    std::uint32_t x = 2024;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {'V'}});
    static const char* words[] = {"velmora ", "setup ",  "the ",  "window\n", "archive ", "entry ",
                                  "of ",      "folder ", "file ", "install ", "frame ",   "block "};
    Bytes text;
    while (text.size() < 400000) {
      const char* w = words[NextRandom(x) % 12];
      text.insert(text.end(), w, w + std::strlen(w));
      if (NextRandom(x) % 9 == 0) {
        const std::string n = std::to_string(NextRandom(x) % 100000) + " ";
        text.insert(text.end(), n.begin(), n.end());
      }
    }
    v.push_back({"text", text});
    Bytes random(300000);
    for (auto& b : random) b = static_cast<std::uint8_t>(NextRandom(x));
    v.push_back({"incompressible", random});
    Bytes runs;
    while (runs.size() < 300000) runs.insert(runs.end(), 1 + NextRandom(x) % 5000, static_cast<std::uint8_t>(NextRandom(x) % 3));
    v.push_back({"long runs", runs});
    Bytes binary;  // records with counters and small fields, like an executable's tables
    for (std::uint32_t i = 0; binary.size() < 300000; ++i) {
      const std::uint32_t fields[4] = {i, i * 16 + 0x400000, NextRandom(x) % 64, 0};
      const auto* p = reinterpret_cast<const std::uint8_t*>(fields);
      binary.insert(binary.end(), p, p + sizeof fields);
    }
    v.push_back({"binary", binary});
    // Far repeats: 1.2 MB of random bytes twice, then text; only a window of
    // 2 MB or more finds the repeat.
    Bytes far(random.begin(), random.end());
    for (int i = 0; i < 3; ++i) far.insert(far.end(), random.begin(), random.end());
    far.insert(far.end(), far.begin(), far.end());
    far.insert(far.end(), text.begin(), text.end());
    v.push_back({"far repeats", far});
    return v;
  }();
  return inputs;
}

// --- Decoding ----------------------------------------------------------------

struct Outcome {
  Bytes output;
  std::vector<int> errors;
  std::uint32_t crc = 0;
};

Outcome Decode(const Bytes& stream, std::size_t max_read = SIZE_MAX, std::uint64_t max_memory = 0,
               int cancel_at_report = 0) {
  bool cancel = false;
  MemoryHost host(stream);
  host.cancel_flag = &cancel;
  host.max_read = max_read;
  ExtractContext ctx(host, cancel);
  if (max_memory != 0) ctx.MaxDecoderMemory = max_memory;
  int reports = 0;
  host.on_progress = [&](std::uint8_t) {
    if (++reports == cancel_at_report) cancel = true;
  };
  ctx.BeginEntry(static_cast<std::int64_t>(stream.size()), 0, false, 5);
  try {
    DecodeZstd(ctx);
    ctx.FlushWindow();
  } catch (const MemoryHost::Raised&) {
  }
  ctx.EndEntry();
  return {host.output, host.errors, ~ctx.RunningCRC};
}

// --- Differential ------------------------------------------------------------

struct Setting {
  const char* name;
  FrameOptions options;
};

const Setting kSettings[] = {
    {"level 1", {1, true, true, 0, 0}},
    {"level 3 without checksum", {3, false, true, 0, 0}},
    {"level 3 streamed", {3, true, false, 0, 0}},
    {"level 19", {19, true, true, 0, 0}},
    {"level 19 streamed without checksum", {19, false, false, 0, 0}},
    {"long window", {9, true, true, 23, 0}},
    {"small window crossed many times", {5, true, false, 10, 0}},
    {"small blocks", {3, true, true, 0, 1500}},
};

TEST(ZstdDifferential, EveryInputAtEverySettingDecodesToItself) {
  for (const Setting& s : kSettings) {
    for (const Input& in : Inputs()) {
      const Bytes frame = Compress(in.data, s.options);
      const Outcome got = Decode(frame);
      EXPECT_TRUE(got.errors.empty()) << s.name << ", " << in.name << ": message " << got.errors.front();
      EXPECT_TRUE(got.output == in.data) << s.name << ", " << in.name << ": " << got.output.size() << " of "
                                         << in.data.size() << " bytes, or different ones";
    }
  }
}

// Input handed over a few bytes per read: the frame decoder assembles its
// headers and blocks across many refills and progress points.
TEST(ZstdDifferential, InputInSmallPiecesDecodesAlike) {
  const Bytes& text = Inputs()[2].data;
  const Bytes frame = Compress(text, {19, true, true, 0, 0});
  const Outcome got = Decode(frame, 7);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_TRUE(got.output == text);
}

TEST(ZstdDifferential, SeveralFramesAndSkippableFramesMakeOneEntry) {
  Bytes stream;
  Bytes expected;
  const Bytes skippable = {0x5E, 0x2A, 0x4D, 0x18, 5, 0, 0, 0, 'n', 'o', 't', 'e', 's'};
  for (std::size_t i = 0; i < 4; ++i) {
    const Input& in = Inputs()[i + 1];
    const Bytes frame = Compress(in.data, {static_cast<int>(1 + 6 * i), i % 2 == 0, i != 2, 0, 0});
    stream.insert(stream.end(), frame.begin(), frame.end());
    if (i == 1) stream.insert(stream.end(), skippable.begin(), skippable.end());
    expected.insert(expected.end(), in.data.begin(), in.data.end());
  }
  stream.insert(stream.begin(), skippable.begin(), skippable.end());
  stream.insert(stream.end(), skippable.begin(), skippable.end());
  const Outcome got = Decode(stream);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_TRUE(got.output == expected);
}

// Output reaches the host in large pieces, however small the blocks.
TEST(ZstdDifferential, OutputIsWrittenInLargePieces) {
  const Bytes& text = Inputs()[2].data;
  bool cancel = false;
  MemoryHost host(Compress(text, {3, true, false, 17, 1000}));
  ExtractContext ctx(host, cancel);
  ctx.BeginEntry(static_cast<std::int64_t>(host.input.size()), 0, false, 5);
  DecodeZstd(ctx);
  ASSERT_TRUE(host.output == text);
  EXPECT_LE(host.flushes.size(), 2u);
}

// --- Damaged frames -----------------------------------------------------------

// Offsets in a frame of the text at level 19 with checksum and content size:
// magic (4), descriptor, window-less single segment with 4-byte size (4),
// then the first block's header.
struct Damage {
  const char* name;
  int expected;  // the message, or 0 for "some message"
  void (*apply)(Bytes&);
};

// Keeps the first `keep` bytes (of at least as many).
void Cut(Bytes& f, std::size_t keep) { f.erase(f.begin() + static_cast<std::ptrdiff_t>(std::min(keep, f.size())), f.end()); }

const Damage kDamages[] = {
    {"cut in the magic", msg::kBadBlock, [](Bytes& f) { Cut(f, 2); }},
    {"cut in the frame header", msg::kBadBlock, [](Bytes& f) { Cut(f, 6); }},
    {"cut in a block header", msg::kBadBlock, [](Bytes& f) { Cut(f, 11); }},
    {"cut in the middle", msg::kBadBlock, [](Bytes& f) { Cut(f, f.size() / 2); }},
    {"cut before the checksum", msg::kBadBlock, [](Bytes& f) { Cut(f, f.size() - 4); }},
    {"cut in the checksum", msg::kBadBlock, [](Bytes& f) { Cut(f, f.size() - 1); }},
    {"wrong checksum", msg::kFileFailsCrc, [](Bytes& f) { f.back() ^= 0x10; }},
    {"wrong magic", msg::kBadBlock, [](Bytes& f) { f[0] ^= 1; }},
    {"reserved descriptor bit", msg::kBadBlock, [](Bytes& f) { f[4] |= 8; }},
    {"reserved block type", msg::kBadBlock, [](Bytes& f) { f[9] |= 6; }},
    {"content size one more", msg::kBadBlock, [](Bytes& f) { f[5] ^= 1; }},
    {"trailing garbage", msg::kBadBlock, [](Bytes& f) { f.insert(f.end(), {1, 2, 3, 4, 5}); }},
    {"trailing partial magic", msg::kBadBlock, [](Bytes& f) { f.insert(f.end(), {0x28, 0xB5}); }},
    {"flipped bits in the literals", 0, [](Bytes& f) { f[14] ^= 0x21; }},
    {"flipped bits in the middle", 0, [](Bytes& f) { f[f.size() / 2] ^= 0x84; }},
    {"flipped bits near the end", 0, [](Bytes& f) { f[f.size() - 9] ^= 0x42; }},
};

TEST(ZstdDamaged, EachDamageEndsWithTheEntrysFailure) {
  const Bytes& text = Inputs()[2].data;
  const Bytes frame = Compress(text, {19, true, true, 0, 0});
  ASSERT_EQ(frame[4], 0xA4);  // 4-byte content size, single segment, checksum
  for (const Damage& d : kDamages) {
    Bytes damaged = frame;
    d.apply(damaged);
    const Outcome got = Decode(damaged);
    ASSERT_FALSE(got.errors.empty()) << d.name;
    if (d.expected != 0) {
      EXPECT_EQ(got.errors, std::vector<int>{d.expected}) << d.name;
    }
  }
}

// Single flipped bits in a small frame of each kind: the decoder ends
// (no crash, no hang) and either reports or writes exactly the input, as
// when the flip hit a bit the format ignores.
TEST(ZstdDamaged, EveryFlippedBitIsReportedOrHarmless) {
  std::uint32_t x = 99;
  Bytes mixed;
  for (int i = 0; i < 3000; ++i) mixed.push_back(static_cast<std::uint8_t>('a' + NextRandom(x) % (i < 1500 ? 4 : 26)));
  for (const FrameOptions& o : {FrameOptions{19, true, true, 0, 0}, FrameOptions{1, true, false, 0, 0}}) {
    const Bytes frame = Compress(mixed, o);
    // Every bit of the headers and tables at the start, then every third.
    for (std::size_t bit = 0; bit < frame.size() * 8; bit += bit < 512 ? 1 : 3) {
      Bytes damaged = frame;
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      // A flip in a size field may declare a window of gigabytes; the
      // small limit refuses it at once instead of having it allocated.
      const Outcome got = Decode(damaged, SIZE_MAX, 1u << 20);
      EXPECT_TRUE(!got.errors.empty() || got.output == mixed) << "bit " << bit;
    }
  }
}

// --- Refused frames -----------------------------------------------------------

TEST(ZstdRefused, AWindowBeyondTheMemoryLimitIsRefusedBeforeAnythingIsWritten) {
  // libzstd's level 19 frame of the far repeats declares an 8 MB window.
  const Bytes frame = Compress(Inputs()[6].data, {19, true, false, 0, 0});
  const Outcome refused = Decode(frame, SIZE_MAX, 4u << 20);
  EXPECT_EQ(refused.errors, std::vector<int>{msg::kDecoderMemoryLimit});
  EXPECT_TRUE(refused.output.empty());
  EXPECT_TRUE(Decode(frame, SIZE_MAX, 8u << 20).errors.empty());
}

// --- Cancel -----------------------------------------------------------------

TEST(ZstdCancel, CancelStopsTheEntryQuietly) {
  const Bytes& text = Inputs()[2].data;
  const Bytes frame = Compress(text, {3, true, true, 17, 0});
  const Outcome got = Decode(frame, SIZE_MAX, 0, 3);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_LT(got.output.size(), text.size());
}

// --- Through the component -----------------------------------------------------

TEST(ZstdUnZIP, EntriesOfMethods93And20ExtractWithTheirCrc) {
  win::testing::TempMachineRoot machine_root;
  namespace fs = std::filesystem;
  const Bytes& text = Inputs()[2].data;
  const Bytes& binary = Inputs()[5].data;
  testing::ZipBuilder builder;
  builder.Add(testing::ZipEntry("new.txt", Compress(text, {3, true, true, 0, 0}))
                  .WithMethod(93)
                  .WithCrc(testing::Crc32Of(text))
                  .WithUncompressedSize(static_cast<std::uint32_t>(text.size())));
  builder.Add(testing::ZipEntry("old.bin", Compress(binary, {19, false, false, 0, 0}))
                  .WithMethod(20)
                  .WithCrc(testing::Crc32Of(binary))
                  .WithUncompressedSize(static_cast<std::uint32_t>(binary.size())));
  const Bytes archive = builder.Build();
  fs::create_directories(machine_root.DriveC());
  std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  for (int ahead : {0, 2}) {
    TUnZIP zip;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(ahead);
    std::vector<std::string> ends;
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) { ends.push_back(FN + (CRC_PASS ? " pass" : " fail")); };
    zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t code) {
      ends.push_back(FN + " error " + std::to_string(code));
    };
    zip.Activate();
    EXPECT_EQ(ends, (std::vector<std::string>{"C:\\out\\new.txt pass", "C:\\out\\old.bin pass"})) << ahead;
    EXPECT_EQ(fs::file_size(machine_root.DriveC() / "out" / "new.txt"), text.size());
    EXPECT_EQ(fs::file_size(machine_root.DriveC() / "out" / "old.bin"), binary.size());
    fs::remove_all(machine_root.DriveC() / "out");
  }
}

}  // namespace
}  // namespace orv
