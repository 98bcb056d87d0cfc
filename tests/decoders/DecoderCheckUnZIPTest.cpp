// A decoder's own check of its output (bzip2's block and stream CRCs, xz's
// block check, Zstandard's content checksum) fails the entry through the
// component, not only in the decoder's message: each stream here decodes to
// exactly the entry's data, whose CRC-32 the entry holds, and only the
// stored check is damaged. The bytes written therefore sum to the entry's
// CRC, and OnEnd must still say CRC_PASS false, whether the entry is decoded
// on the caller's thread or ahead of the run and played back. (Cross builds
// have no reference libraries to make the streams with.)
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// About 200 KB of words: several of the window's writes, one bzip2 block at
// level 9, well within what decoders ahead may hold without asking the run.
Bytes Text() {
  static const char* const kWords[] = {"velmora ", "folder ", "archive ", "setup\n", "the ", "of ", "wizard ", "file "};
  Bytes text;
  std::uint32_t x = 12345;
  while (text.size() < 200000) {
    x = x * 1103515245u + 12345u;
    for (const char* w = kWords[(x >> 16) % 8]; *w != 0; ++w) text.push_back(static_cast<std::uint8_t>(*w));
  }
  return text;
}

Bytes Bzip2(const Bytes& data) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 50 + 1024);
  Bytes out(size);
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                     const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                     static_cast<unsigned int>(data.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

Bytes Xz(const Bytes& data, lzma_check check) {
  Bytes out(data.size() + data.size() / 2 + 4096);
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, check, nullptr, data.data(), data.size(), out.data(), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

Bytes Zstd(const Bytes& data) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t size = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

// bzip2's first block CRC follows "BZh9" and the block's 48-bit magic, on a
// byte boundary.
void FlipBzip2BlockCrc(Bytes& s) {
  ASSERT_EQ(s[4], 0x31);  // first byte of the block magic
  s[10] ^= 0x01;
}

// The stream's CRC is the 32 bits after the 48-bit end magic, which lies on
// no byte boundary; the last place the magic stands is the end mark.
void FlipBzip2StreamCrc(Bytes& s) {
  constexpr std::uint64_t kEndMagic = 0x177245385090;
  const auto bit = [&](std::size_t i) { return (s[i / 8] >> (7 - i % 8)) & 1u; };
  const std::size_t bits = s.size() * 8;
  std::size_t found = 0;
  for (std::size_t at = 0; at + 48 + 32 <= bits; ++at) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 48; ++k) v = v << 1 | bit(at + k);
    if (v == kEndMagic) found = at;
  }
  ASSERT_NE(found, 0u);
  const std::size_t flip = found + 48 + 31;  // the CRC's lowest bit
  s[flip / 8] ^= static_cast<std::uint8_t>(0x80u >> (flip % 8));
}

// An xz stream of one block: the check stands right before the index, whose
// size the footer's backward size gives.
void FlipXzCheck(Bytes& s) {
  const std::size_t footer = s.size() - 12;
  const std::uint32_t backward = static_cast<std::uint32_t>(s[footer + 4]) | s[footer + 5] << 8 |
                                 s[footer + 6] << 16 | static_cast<std::uint32_t>(s[footer + 7]) << 24;
  const std::size_t index = footer - (static_cast<std::size_t>(backward) + 1) * 4;
  ASSERT_EQ(s[index], 0x00);  // the index indicator
  s[index - 1] ^= 0x01;
}

void FlipZstdChecksum(Bytes& s) { s.back() ^= 0x10; }

struct DamagedCheck {
  const char* name;
  std::uint16_t method;
  std::function<Bytes(const Bytes&)> compress;
  std::function<void(Bytes&)> damage;
  int error;  // what the decoder reports
};

std::vector<DamagedCheck> Cases() {
  return {
      {"bzip2 block CRC", 12, Bzip2, FlipBzip2BlockCrc, msg::kBadBlock},
      {"bzip2 stream CRC", 12, Bzip2, FlipBzip2StreamCrc, msg::kBadBlock},
      {"xz CRC32", 95, [](const Bytes& d) { return Xz(d, LZMA_CHECK_CRC32); }, FlipXzCheck, msg::kBadBlock},
      {"xz CRC64", 95, [](const Bytes& d) { return Xz(d, LZMA_CHECK_CRC64); }, FlipXzCheck, msg::kBadBlock},
      {"xz SHA-256", 95, [](const Bytes& d) { return Xz(d, LZMA_CHECK_SHA256); }, FlipXzCheck, msg::kBadBlock},
      {"Zstandard checksum", 93, Zstd, FlipZstdChecksum, msg::kFileFailsCrc},
  };
}

std::string EntryName(std::size_t i) { return "damaged" + std::to_string(i) + ".txt"; }

TEST(DecoderCheckUnZIP, ADamagedCheckFailsTheEntryInLineAndDecodedAhead) {
  win::testing::TempMachineRoot machine_root;
  const Bytes text = Text();
  const std::vector<DamagedCheck> cases = Cases();
  // A stored entry first, in whose OnBegin the damaged ones are decoded
  // ahead; a good one last, which the failures before it leave alone.
  testing::ZipBuilder builder;
  builder.Add(testing::ZipEntry("first.txt", Bytes{'h', 'i'})
                  .WithCrc(testing::Crc32Of(Bytes{'h', 'i'}))
                  .WithUncompressedSize(2));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Bytes stream = cases[i].compress(text);
    cases[i].damage(stream);
    builder.Add(testing::ZipEntry(EntryName(i), stream)
                    .WithMethod(cases[i].method)
                    .WithCrc(testing::Crc32Of(text))
                    .WithUncompressedSize(static_cast<std::uint32_t>(text.size())));
  }
  builder.Add(testing::ZipEntry("last.txt", Zstd(text))
                  .WithMethod(93)
                  .WithCrc(testing::Crc32Of(text))
                  .WithUncompressedSize(static_cast<std::uint32_t>(text.size())));
  const Bytes archive = builder.Build();
  fs::create_directories(machine_root.DriveC());
  std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  for (int ahead : {0, 2}) {
    SCOPED_TRACE(ahead == 0 ? "decoded in line" : "decoded ahead");
    TUnZIP zip;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(ahead);
    std::size_t decoded_ahead = 0;
    std::vector<std::string> log;
    zip.OnBegin = [&](TObject*, const std::string&, std::int32_t RecNum, bool&) {
      if (ahead != 0 && RecNum == 1) decoded_ahead = zip.WaitForDecodedAhead(cases.size() + 1);
    };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back(FN + (CRC_PASS ? " pass" : " fail"));
    };
    zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
      log.push_back(FN + " error " + std::to_string(ECode));
    };
    zip.Activate();
    if (ahead != 0) {
      EXPECT_EQ(decoded_ahead, cases.size() + 1);
    }

    std::vector<std::string> expected{"C:\\out\\first.txt pass"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      expected.push_back("C:\\out\\" + EntryName(i) + " error " + std::to_string(cases[i].error));
      expected.push_back("C:\\out\\" + EntryName(i) + " fail");
    }
    expected.push_back("C:\\out\\last.txt pass");
    EXPECT_EQ(log, expected);
    // The data themselves were whole: only the check was wrong.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      std::ifstream in(machine_root.DriveC() / "out" / EntryName(i), std::ios::binary);
      EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), {}) == text);
    }
    fs::remove_all(machine_root.DriveC() / "out");
  }
}

}  // namespace
}  // namespace orv
