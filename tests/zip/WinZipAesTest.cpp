// WinZip AES entries (method 99) through whole runs of TUnZIP: entries made
// in the test for AE-1 and AE-2 with every key length, stored and deflated
// inside; the password steps; the authentication code as the entry's check;
// damaged entries; and archives written by 7-Zip where it is installed. The
// cipher object is also run alone over odd refill sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "archive/ZipExtraFields.h"
#include "archive/zip/UnZIP.h"
#include "archive/zip/WinZipAes.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/WinZipAesWriter.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZlibDeflate.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::BytesOf;
using testing::EncryptWinZipAes;
using testing::WinZipAesExtra;
using testing::ZipBuilder;
using testing::ZipEntry;

Bytes Text(std::size_t size, int seed) {
  static const char* const words[] = {"velmora ", "archive ", "folder ", "scheme ", "install ", "the ", "a "};
  Bytes out;
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

Bytes Salt(int strength, int seed) {
  Bytes salt(static_cast<std::size_t>(4 + 4 * strength));
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(seed * 37 + i * 11);
  return salt;
}

// What an AES entry is made of before the writer turns it into bytes.
struct AesSpec {
  std::string name;
  Bytes plain;
  std::uint16_t version = 2;  // AE-2
  std::uint8_t strength = 3;  // 256 bits
  std::uint16_t method = 0;   // inside: stored or deflated (8)
  std::string password = "sesame";
};

// The entry as WinZip writes it: method 99, flag bit 0, the 0x9901 field in
// the central header, the CRC only for AE-1; `data` the bytes after the
// local header, before `edit` has its way with them.
ZipEntry AesEntry(const AesSpec& s, int seed = 1) {
  const Bytes payload = s.method == 8 ? testing::RawDeflate(s.plain) : s.plain;
  ZipEntry e(s.name, EncryptWinZipAes(s.password, s.strength, Salt(s.strength, seed), payload));
  e.WithMethod(kWinZipAesMethod)
      .WithFlags(1)
      .WithCentralExtra(WinZipAesExtra(s.version, s.strength, s.method))
      .WithCrc(s.version == 1 ? testing::Crc32Of(s.plain) : 0)
      .WithUncompressedSize(static_cast<std::uint32_t>(s.plain.size()));
  return e;
}

class WinZipAesRunTest : public win::testing::MachineRootTest {
 protected:
  void SetUp() override {
    zip.OnError = [this](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
      log.push_back("Error " + FN.substr(FN.rfind('\\') + 1) + " " + std::to_string(ECode));
    };
    zip.OnEnd = [this](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN.substr(FN.rfind('\\') + 1) + (CRC_PASS ? " pass" : " fail"));
    };
  }
  void UseArchive(const Bytes& archive) {
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
  }
  fs::path Out(const std::string& relative) const { return machine_root.DriveC() / "out" / relative; }
  Bytes ReadOut(const std::string& relative) const {
    std::ifstream in(Out(relative), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Answer(std::vector<std::string> answers) {
    zip.OnGetPassword = [this, answers](TObject*, const std::string&, std::string& Password, bool& TryAgain) {
      log.push_back("GetPassword");
      if (prompts < answers.size()) {
        Password = answers[prompts];
      } else {
        TryAgain = false;
      }
      ++prompts;
    };
  }

  TUnZIP zip;
  std::vector<std::string> log;
  std::size_t prompts = 0;
};

TEST_F(WinZipAesRunTest, EveryVersionStrengthAndInnerMethodExtracts) {
  ZipBuilder builder;
  std::vector<AesSpec> specs;
  int seed = 0;
  for (std::uint16_t version : {1, 2}) {
    for (std::uint8_t strength : {1, 2, 3}) {
      for (std::uint16_t method : {0, 8}) {
        AesSpec s;
        s.name = "ae" + std::to_string(version) + "_" + std::to_string(strength) + "_m" + std::to_string(method);
        // Sizes around a refill and a cipher block, and one empty entry.
        const std::size_t sizes[] = {0, 1, 15, 16, 17, 32768, 70001};
        s.plain = Text(sizes[static_cast<std::size_t>(seed) % 7] + static_cast<std::size_t>(seed), seed);
        s.version = version;
        s.strength = strength;
        s.method = method;
        builder.Add(AesEntry(s, ++seed));
        specs.push_back(s);
      }
    }
  }
  builder.Add({"plain.txt", "not encrypted"});
  UseArchive(builder.Build());
  zip.SetPasswords({"wrong", "sesame"});
  zip.Activate();
  for (const AesSpec& s : specs) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(ReadOut(s.name), s.plain);
    EXPECT_NE(std::find(log.begin(), log.end(), "End " + s.name + " pass"), log.end());
  }
  EXPECT_EQ(ReadOut("plain.txt"), BytesOf("not encrypted"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "End plain.txt pass"), 1);
  EXPECT_EQ(log.size(), specs.size() + 1) << "no error events";
}

TEST_F(WinZipAesRunTest, AnswerFromThePromptOpensEveryEntryAfterIt) {
  AesSpec a{"a.txt", Text(5000, 1)};
  AesSpec b{"b.txt", Text(300, 2), 1, 1, 8};
  UseArchive(ZipBuilder().Add(AesEntry(a, 1)).Add(AesEntry(b, 2)).Build());
  zip.SetPasswords({"x"});
  Answer({"wrong", "sesame"});
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"GetPassword", "Error a.txt 26517", "GetPassword", "End a.txt pass",
                                           "End b.txt pass"}));
  EXPECT_EQ(ReadOut("a.txt"), a.plain);
  EXPECT_EQ(ReadOut("b.txt"), b.plain);
  EXPECT_EQ(zip.Passwords(), (std::vector<std::string>{"sesame", "x"}));
}

TEST_F(WinZipAesRunTest, WrongPasswordWritesNothing) {
  UseArchive(ZipBuilder().Add(AesEntry({"a.txt", Text(100, 1)})).Add({"after.txt", "plain"}).Build());
  zip.SetPasswords({"sesam", "Sesame", ""});
  // Without a prompt the entry is skipped and the run goes on.
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"End a.txt fail", "End after.txt pass"}));
  EXPECT_FALSE(fs::exists(Out("a.txt")));
  // With one, three wrong answers end the run.
  log.clear();
  fs::remove(Out("after.txt"));
  Answer({"1", "2", "3"});
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"GetPassword", "Error a.txt 26517", "GetPassword", "Error a.txt 26517",
                                           "GetPassword", "Error a.txt 26517", "Error a.txt 26522",
                                           "End a.txt fail"}));
  EXPECT_FALSE(fs::exists(Out("a.txt")));
  EXPECT_FALSE(fs::exists(Out("after.txt")));
}

// A changed byte anywhere after the verifier fails the entry; AE-1 and AE-2
// alike, stored or deflated, whether or not the change shows in the CRC.
TEST_F(WinZipAesRunTest, TamperedDataOrCodeFailsTheEntry) {
  struct Case {
    const char* what;
    std::uint16_t version;
    std::uint16_t method;
    std::ptrdiff_t from_end;  // which byte of the entry's data is flipped
  } cases[] = {
      {"first data byte, AE-2 stored", 2, 0, -1},  {"last data byte, AE-1 stored", 1, 0, 11},
      {"data byte, AE-2 deflated", 2, 8, 40},      {"code byte, AE-2", 2, 0, 1},
      {"code byte, AE-1 deflated", 1, 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    AesSpec s{"t.bin", Text(2000, 3), c.version, 3, c.method};
    ZipEntry e = AesEntry(s);
    const std::size_t at = c.from_end < 0 ? 16 + 2 : e.data.size() - static_cast<std::size_t>(c.from_end);
    e.data[at] ^= 0x20;
    UseArchive(ZipBuilder().Add(e).Build());
    zip.SetPasswords({"sesame"});
    zip.Activate();
    // A changed deflated byte may also upset the decoder; the end check
    // fails either way.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "End t.bin fail");
  }
  // Without OnEnd the failed code is reported as any failed check.
  log.clear();
  zip.OnEnd = nullptr;
  zip.Activate();
  EXPECT_EQ(log.back(), "Error t.bin 25151");
}

// Writers put the field in both headers. The central one is the directory's
// word and wins where the two disagree; the local one serves when the
// central header has none.
TEST_F(WinZipAesRunTest, CentralFieldWinsAndTheLocalOneStandsIn) {
  const AesSpec s{"f.txt", Text(900, 8), 1, 2, 8};
  ZipEntry local_only = AesEntry(s);
  local_only.WithCentralExtra({}).WithLocalExtra(WinZipAesExtra(1, 2, 8));
  ZipEntry disagreeing = AesEntry(s);
  disagreeing.name = "g.txt";
  disagreeing.WithLocalExtra(WinZipAesExtra(2, 3, 0));
  UseArchive(ZipBuilder().Add(local_only).Add(disagreeing).Build());
  zip.SetPasswords({"sesame"});
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"End f.txt pass", "End g.txt pass"}));
  EXPECT_EQ(ReadOut("f.txt"), s.plain);
  EXPECT_EQ(ReadOut("g.txt"), s.plain);
}

TEST_F(WinZipAesRunTest, DataAfterTheDeflateStreamIsAuthenticatedToo) {
  // The decoder stops at the stream's end; the code covers the bytes it
  // never read, so they are read for it.
  AesSpec s{"d.txt", Text(40000, 4), 2, 2, 8};
  Bytes payload = testing::RawDeflate(s.plain);
  payload.resize(payload.size() + 50000, 0x5A);
  ZipEntry e("d.txt", EncryptWinZipAes("sesame", 2, Salt(2, 1), payload));
  e.WithMethod(99).WithFlags(1).WithCentralExtra(WinZipAesExtra(2, 2, 8)).WithUncompressedSize(40000);
  UseArchive(ZipBuilder().Add(e).Build());
  zip.SetPasswords({"sesame"});
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"End d.txt pass"}));
  EXPECT_EQ(ReadOut("d.txt"), s.plain);
}

TEST_F(WinZipAesRunTest, DamagedEntriesFailWithoutACrash) {
  const AesSpec s{"x.bin", Text(3000, 5), 1, 1, 8};
  struct Case {
    const char* what;
    std::function<void(ZipEntry&)> damage;
    std::vector<std::string> expected;
    bool file_written;
  } cases[] = {
      {"data cut short (sizes say so)",
       [](ZipEntry& e) { e.data.erase(e.data.end() - 100, e.data.end()); },
       {"Error x.bin 25109", "Error x.bin 25138", "End x.bin fail"}, true},  // inflate runs out of data
      {"wrong verifier", [](ZipEntry& e) { e.data[8] ^= 1; }, {"End x.bin fail"}, false},
      {"too short for salt, verifier and code", [](ZipEntry& e) { e.data.erase(e.data.begin() + 19, e.data.end()); },
       {"Error x.bin 25109", "End x.bin fail"}, false},
      {"AE-2 with a size that the data does not reach",
       [](ZipEntry& e) { e.WithCentralExtra(WinZipAesExtra(2, 1, 8)).WithCrc(0).WithUncompressedSize(3001); },
       {"End x.bin fail"}, true},
      {"strength 4", [](ZipEntry& e) { e.WithCentralExtra(WinZipAesExtra(1, 4, 8)); },
       {"Error x.bin 25301", "End x.bin fail"}, false},
      {"vendor version 3", [](ZipEntry& e) { e.WithCentralExtra(WinZipAesExtra(3, 1, 8)); },
       {"Error x.bin 25301", "End x.bin fail"}, false},
      {"method 99 inside", [](ZipEntry& e) { e.WithCentralExtra(WinZipAesExtra(1, 1, 99)); },
       {"Error x.bin 25301", "End x.bin fail"}, false},
      {"no 0x9901 field", [](ZipEntry& e) { e.WithCentralExtra({}); }, {"Error x.bin 25301", "End x.bin fail"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    fs::remove_all(Out(""));
    ZipEntry e = AesEntry(s);
    c.damage(e);
    UseArchive(ZipBuilder().Add(e).Add({"after.txt", "plain"}).Build());
    zip.SetPasswords({"sesame"});
    zip.Activate();
    std::vector<std::string> expected = c.expected;
    expected.push_back("End after.txt pass");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(fs::exists(Out("x.bin")), c.file_written);
  }
}

// The cipher alone: decrypting in pieces of any size gives what one piece
// gives, and the code checks all of it.
TEST(WinZipAesDecryptionTest, PiecesOfAnySizeDecryptAlike) {
  const Bytes plain = Text(100000, 7);
  for (int strength : {1, 2, 3}) {
    SCOPED_TRACE(strength);
    const Bytes salt = Salt(strength, 9);
    const Bytes entry = EncryptWinZipAes("pässwörd", strength, salt, plain);
    const std::size_t salt_length = salt.size();
    Bytes data(entry.begin() + static_cast<std::ptrdiff_t>(salt_length + 2), entry.end() - 10);
    std::array<std::uint8_t, 2> verifier = {entry[salt_length], entry[salt_length + 1]};
    std::array<std::uint8_t, 10> code{};
    std::copy(entry.end() - 10, entry.end(), code.begin());
    WinZipAesDecryption cipher;
    EXPECT_FALSE(cipher.Open("passwörd", 8 + 8 * strength, salt, verifier));
    ASSERT_TRUE(cipher.Open("pässwörd", 8 + 8 * strength, salt, verifier));
    std::size_t at = 0;
    for (std::size_t piece = 1; at < data.size(); piece = piece * 3 + 5) {
      const std::size_t n = std::min(piece % 40000, data.size() - at);
      cipher.DecryptBuffer(data.data() + at, static_cast<std::int32_t>(n));
      at += n;
    }
    EXPECT_EQ(data, plain);
    EXPECT_EQ(cipher.BytesAuthenticated(), static_cast<std::int64_t>(plain.size()));
    EXPECT_TRUE(cipher.CheckCode(code));
  }
}

TEST(WinZipAesFieldTest, FieldIsReadAndJudged) {
  const Bytes extra = WinZipAesExtra(2, 3, 8);
  const auto field = FindWinZipAes(extra);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->VendorVersion, 2);
  EXPECT_EQ(field->Strength, 3);
  EXPECT_EQ(field->Method, 8);
  const auto entry = DescribeWinZipAes(field);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->ae2);
  EXPECT_EQ(entry->key_length, 32);
  EXPECT_EQ(entry->salt_length, 16);
  EXPECT_EQ(entry->Overhead(), 28);
  Bytes other = extra;
  other[7] = 'X';  // another vendor
  EXPECT_FALSE(FindWinZipAes(other));
  EXPECT_FALSE(FindWinZipAes(Bytes(extra.begin(), extra.end() - 1)));
  EXPECT_FALSE(DescribeWinZipAes(FindWinZipAes(WinZipAesExtra(2, 0, 8))));
}

// ---------------------------------------------------------------------------
// Archives written by 7-Zip
// ---------------------------------------------------------------------------

TEST_F(WinZipAesRunTest, ArchivesOfSevenZipExtractAsTheirInput) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("7-Zip runs on the Linux host");
  const char* seven = "/usr/bin/7zz";
  if (!fs::exists(seven)) GTEST_SKIP() << "7zz (package 7zip) is not installed";
  const fs::path in = machine_root.DriveC() / "in";
  fs::create_directories(in);
  const std::map<std::string, Bytes> files = {
      {"empty.txt", {}}, {"small.txt", Text(5, 1)}, {"text.txt", Text(200000, 2)}, {"binary.bin", Salt(3, 4)}};
  for (const auto& [name, data] : files) {
    std::ofstream(in / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  struct Case {
    const char* options;
  } cases[] = {{"-mem=AES256 -mx=5"}, {"-mem=AES128 -mx=0"}, {"-mem=AES192 -mm=Deflate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    log.clear();
    fs::remove_all(Out(""));
    const fs::path archive = machine_root.DriveC() / "arc.zip";
    fs::remove(archive);
    const std::string command = std::string(seven) + " a -tzip " + c.options + " -p'se same' '" + archive.string() +
                                "' '" + in.string() + "'/* > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetPasswords({"se same"});
    zip.Activate();
    for (const auto& [name, data] : files) {
      EXPECT_EQ(ReadOut(name), data) << name;
      EXPECT_NE(std::find(log.begin(), log.end(), "End " + name + " pass"), log.end()) << name;
    }
    EXPECT_EQ(log.size(), files.size());
  }
}

}  // namespace
}  // namespace orv
