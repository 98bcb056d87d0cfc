// Archives as 7-Zip writes them, extracted through TUnZIP and compared byte
// for byte with the data they were made from. The archives and their maker
// are in tests/zip/archives-7zip/ (make-7zip-archives.sh): the same three
// files (text.txt, binary.bin, empty.dat) with each method 7-Zip's ZIP
// writer offers beyond deflate, the two AES key sizes (password "velmora"),
// and one Zstandard archive wrapped from the zstd tool's frames. The data are
// made again here by the script's rules, so no 7-Zip is needed at test time;
// MANIFEST holds what 7-Zip itself extracted, and is checked against the data
// too.
//
// One row per archive. A row whose decoder is not in the component yet
// expects what the component does today with a method it cannot read: every
// entry of that method is refused with 25301 before anything is written,
// while the archive's stored entries extract. When a decoder lands, its row
// is flipped from kNotYet to kExtracts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "archive/zip/UnZIP.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// The data of make-7zip-archives.sh, by the same rules.
std::map<std::string, Bytes> SourceFiles() {
  static const char* const words[] = {"archive", "entry", "folder", "window",
                                      "setup",   "product", "install", "music"};
  Bytes text;
  for (int i = 0; text.size() < 256 * 1024; ++i) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "line %d: the %s of the %s holds %d bytes\n", i, words[i % 8],
                                words[(i * 5 + 3) % 8], (i * 7919) % 10007);
    text.insert(text.end(), line, line + n);
  }
  text.resize(256 * 1024);
  Bytes binary;
  std::uint32_t x = 12345;
  for (std::uint32_t r = 0; binary.size() < 128 * 1024; ++r) {
    x = x * 1103515245u + 12345u;
    testing::Put32(binary, r);
    const char tag[8] = {'V', 'R', 'R', 'E', 'C', 0, 0, 0};
    binary.insert(binary.end(), tag, tag + 8);
    testing::Put32(binary, x);
  }
  return {{"text.txt", text}, {"binary.bin", binary}, {"empty.dat", {}}};
}

fs::path ArchivesFolder() { return fs::path(VR_SOURCE_DIR) / "tests" / "zip" / "archives-7zip"; }

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

enum class Today {
  kExtracts,  // the component has the decoder: every entry extracts
  kNotYet,    // entries of the row's method are refused with 25301
};

struct Row {
  const char* archive;
  std::uint16_t method;  // of the entries with data (empty.dat may be stored)
  Today today;
};

// FLIP a row to kExtracts when its decoder is merged.
const Row kRows[] = {
    {"deflate64.zip", 9, Today::kExtracts},  // Deflate64 (Inflat.cpp)
    {"bzip2.zip", 12, Today::kExtracts},     // bzip2 (Bunzip2.cpp)
    {"lzma.zip", 14, Today::kExtracts},      // LZMA (Lzma.cpp)
    {"xz.zip", 95, Today::kExtracts},        // xz (Xz.cpp)
    {"zstd.zip", 93, Today::kExtracts},      // Zstandard (ZstdFrame.cpp)
    {"aes128.zip", 99, Today::kExtracts},    // WinZip AES
    {"aes256.zip", 99, Today::kExtracts},    // WinZip AES
    {"ppmd.zip", 98, Today::kExtracts},      // PPMd (Ppmd.cpp)
};

// What a run did with one entry.
struct EntryResult {
  std::uint16_t method = 0;
  Bytes bytes;
  std::vector<int> errors;
  bool crc_pass = false;
};

class SevenZipArchivesTest : public win::testing::MachineRootTest {
 protected:
  std::map<std::string, EntryResult> Extract(const std::string& archive, int decoders) {
    const Bytes bytes = ReadFile(ArchivesFolder() / archive);
    EXPECT_FALSE(bytes.empty()) << archive;
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::map<std::string, EntryResult> results;
    EntryResult* at = nullptr;
    TUnZIP zip;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(decoders);
    zip.SetPasswords({"velmora"});
    zip.SetDataSink([&](const std::uint8_t* buffer, std::int32_t count) {
      at->bytes.insert(at->bytes.end(), buffer, buffer + count);
      return true;
    });
    zip.OnBegin = [&](TObject*, const std::string&, std::int32_t, bool&) {
      at = &results[zip.EntryNameAnsi()];
      at->method = zip.CentralHeader.Method;
    };
    zip.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, std::int32_t ECode) {
      if (at) at->errors.push_back(ECode);
    };
    zip.OnEnd = [&](TObject*, const std::string&, bool CRC_PASS) { at->crc_pass = CRC_PASS; };
    zip.Activate();
    return results;
  }
};

TEST_F(SevenZipArchivesTest, TheManifestIsWhat7ZipExtractedFromTheData) {
  const std::map<std::string, Bytes> files = SourceFiles();
  std::ifstream manifest(ArchivesFolder() / "MANIFEST");
  ASSERT_TRUE(manifest) << "no MANIFEST in " << ArchivesFolder();
  std::string line;
  int entries = 0;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string archive, name, size, crc;
    fields >> archive >> name >> size >> crc;
    SCOPED_TRACE(line);
    ASSERT_EQ(files.count(name), 1u);
    EXPECT_EQ(size, std::to_string(files.at(name).size()));
    // AE-2 entries keep no CRC.
    if (crc != "-") {
      char expected[9];
      std::snprintf(expected, sizeof expected, "%08x", testing::Crc32Of(files.at(name)));
      EXPECT_EQ(crc, expected);
    }
    ++entries;
  }
  EXPECT_EQ(entries, 3 * static_cast<int>(std::size(kRows)));
}

TEST_F(SevenZipArchivesTest, EachArchiveExtractsByteForByteOrIsRefusedAsItsRowSays) {
  const std::map<std::string, Bytes> files = SourceFiles();
  for (const Row& row : kRows) {
    for (int decoders : {0, 2}) {
      SCOPED_TRACE(std::string(row.archive) + (decoders ? " ahead" : " alone"));
      const std::map<std::string, EntryResult> results = Extract(row.archive, decoders);
      ASSERT_EQ(results.size(), files.size());
      int of_method = 0;
      for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        ASSERT_EQ(results.count(name), 1u);
        const EntryResult& r = results.at(name);
        if (r.method == row.method) ++of_method;
        if (row.today == Today::kExtracts || r.method == 0) {
          EXPECT_TRUE(r.errors.empty()) << r.errors.front();
          EXPECT_TRUE(r.crc_pass);
          EXPECT_TRUE(r.bytes == data) << r.bytes.size() << " bytes instead of " << data.size();
        } else {
          EXPECT_EQ(r.errors, std::vector<int>{25301});
          EXPECT_FALSE(r.crc_pass);
          EXPECT_TRUE(r.bytes.empty());
        }
      }
      // The files with data use the row's method (7-Zip stores what is
      // empty).
      EXPECT_GE(of_method, 2);
    }
  }
}

}  // namespace
}  // namespace orv
