// Archive type detection: the signature table, each route into a
// self-extracting executable, TAR and UUE by name, the failures, and the
// recovery scan for a central directory header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "archive/ArcDetect.h"
#include "archive/NamesAndPaths.h"
#include "archive/err_msgs.h"
#include "tests/archive/FrameTestSupport.h"
#include "tests/support/RealArchives.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv::testing {
namespace {

constexpr std::int32_t kUnchanged = -99;

struct SignatureCase {
  std::uint8_t bytes[4];
  TArcType plain, exe;
  std::int32_t start_offset;  // kUnchanged unless the class moves it
};

// Each signature class with the byte values of its test (first match wins).
const SignatureCase kSignatures[] = {
    {{'P', 'K', 3, 4}, TArcType::atZIP, TArcType::atZipExe, kUnchanged},                 // 1
    {{'P', 'K', 5, 6}, TArcType::atZIP, TArcType::atZipExe, kUnchanged},                 // 1
    {{0, 0, 0, 'P'}, TArcType::atZip250, TArcType::atZip250Exe, kUnchanged},             // 2
    {{'M', 'S', 'C', 'F'}, TArcType::atCAB, TArcType::atUnsupported, kUnchanged},        // 3
    {{0x42, 0x48, 5, 7}, TArcType::atBH, TArcType::atBHExe, kUnchanged},                 // 4
    {{'H', 'A', 2, 0}, TArcType::atHA, TArcType::atUnsupported, kUnchanged},             // 5
    {{0x1F, 0x8B, 8, 0}, TArcType::atGZip, TArcType::atUnsupported, kUnchanged},         // 6
    {{0x1F, 0x9D, 0x90, 0}, TArcType::atGZip, TArcType::atUnsupported, kUnchanged},      // 6
    {{0x1F, 0x9E, 0, 0}, TArcType::atGZip, TArcType::atUnsupported, kUnchanged},         // 6
    {{0x1F, 0x1E, 0, 0}, TArcType::atGZip, TArcType::atUnsupported, kUnchanged},         // 6
    {{0x1F, 0xA0, 0, 0}, TArcType::atGZip, TArcType::atUnsupported, kUnchanged},         // 6
    {{0x60, 0xEA, 0x20, 0}, TArcType::atARJ, TArcType::atArjExe, kUnchanged},            // 7
    {{'Z', 'O', 'O', ' '}, TArcType::atZOO, TArcType::atUnsupported, kUnchanged},        // 8
    {{0x20, 0x3C, '-', 'l'}, TArcType::atLHA, TArcType::atLhaExe, kUnchanged},           // 9
    {{'R', 'a', 'r', '!'}, TArcType::atRAR, TArcType::atRarExe, kUnchanged},             // 10
    {{0x1A, 0x0A, 0, 0}, TArcType::atPAK, TArcType::atPakExe, kUnchanged},               // 11
    {{0x1A, 0x0B, 0, 0}, TArcType::atPAK, TArcType::atPakExe, kUnchanged},               // 11
    {{0x1A, 0x1E, 0, 0}, TArcType::atARC, TArcType::atUnsupported, kUnchanged},          // 12
    {{0x1A, 0x08, 0, 0}, TArcType::atARC, TArcType::atArcExe, kUnchanged},               // 13
    {{0x1A, 0x09, 0, 0}, TArcType::atARC, TArcType::atArcExe, kUnchanged},               // 13
    {{0xB7, 0x92, 0, 0}, TArcType::atArcExe, TArcType::atArcExe, 7717},                  // 14
    {{0xB7, 0xDF, 0, 0}, TArcType::atArcExe, TArcType::atArcExe, 7717},                  // 14
    {{'P', 'K', 0x47, 0x34}, TArcType::atUnknown, TArcType::atUnknown, kUnchanged},      // 15: "PK" then 47 34
    {{'%', 'P', 'D', 'F'}, TArcType::atUnknown, TArcType::atUnknown, kUnchanged},        // 15
    {{0x1F, 0x00, 0, 0}, TArcType::atUnknown, TArcType::atUnknown, kUnchanged},          // 15
};

TEST(ArcTypeFromSignature, EachClassInBothModes) {
  for (const SignatureCase& k : kSignatures) {
    for (TSignatureMode mode : {TSignatureMode::smPlain, TSignatureMode::smExecutable}) {
      std::int32_t start = kUnchanged;
      TArcType t = ArcTypeFromSignature(mode, Le32(k.bytes), start);
      EXPECT_EQ(t, mode == TSignatureMode::smPlain ? k.plain : k.exe)
          << std::hex << int(k.bytes[0]) << " " << int(k.bytes[1]) << " " << int(k.bytes[2]) << " "
          << int(k.bytes[3]) << " mode " << int(mode);
      EXPECT_EQ(start, k.start_offset);
    }
  }
}

TEST(DetectionTables, ExtensionsOctalAndResourceIntegers) {
  EXPECT_EQ(ExtensionIndex(".uue"), 0);
  EXPECT_EQ(ExtensionIndex(".Tar"), 3);
  EXPECT_EQ(ExtensionIndex(".ACE"), 17);
  EXPECT_EQ(ExtensionIndex(".tgz"), -1);
  EXPECT_EQ(ExtensionIndex(""), -1);

  EXPECT_EQ(OctalToInt(""), 0);
  EXPECT_EQ(OctalToInt("0000644"), 0644);
  EXPECT_EQ(OctalToInt(" 12 3\0"), 0123);  // spaces and NULs are skipped, not the end
  EXPECT_EQ(OctalToInt(std::string_view("01\0" "7", 4)), 017);
  EXPECT_EQ(OctalToInt("1892"), 012);

  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"20480", 20480}, {"  123", 123}, {"-5", -5},       {"+7", 7},       {"$5000", 0x5000},
      {"$ff", 255},     {"-$10", -16},  {"", std::nullopt}, {" ", std::nullopt}, {"12a", std::nullopt},
      {"$", std::nullopt}, {"0x10", std::nullopt}, {"1 ", std::nullopt}, {"- 1", std::nullopt},
      {"$FFFFFFFF", -1}, {"99999999999", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(ParseResourceInteger(k.text), k.value) << k.text;
}

class Detection : public FrameTest {
 protected:
  // Detects the file C:\<name> holding `bytes`.
  TArcType Detect(const std::string& name, const Bytes& bytes, std::int32_t comment_buf = 0) {
    c = std::make_unique<FrameComponent>();
    if (comment_buf) c->SetZipCmntBufSize(comment_buf);
    c->SetArchiveFile(WriteC(name, bytes));
    return c->ArcType();
  }
  std::unique_ptr<FrameComponent> c;
};

// "MZ" with the DOS header's page counts set so the image ends at `image_end`.
Bytes DosStub(std::int32_t image_end, std::size_t size) {
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  const int pages = image_end / 512 + 1;
  const int last = image_end % 512;
  b[2] = static_cast<std::uint8_t>(last);
  b[3] = static_cast<std::uint8_t>(last >> 8);
  b[4] = static_cast<std::uint8_t>(pages);
  b[5] = static_cast<std::uint8_t>(pages >> 8);
  return b;
}

TEST_F(Detection, PlainFilesBySignature) {
  for (const SignatureCase& k : kSignatures) {
    Bytes file(k.bytes, k.bytes + 4);
    file.resize(40, 0);
    EXPECT_EQ(Detect("x.bin", file), k.plain) << std::hex << int(k.bytes[0]) << " " << int(k.bytes[1]);
    EXPECT_EQ(c->StartOffset, k.start_offset == kUnchanged ? 1 : k.start_offset);
    EXPECT_EQ(c->ArchiveSize, 40);
  }
}

TEST_F(Detection, ExecutableClassesBehindTheDosImage) {
  for (const SignatureCase& k : kSignatures) {
    Bytes file = DosStub(1000, 1100);
    std::copy(k.bytes, k.bytes + 4, file.begin() + 1000);
    EXPECT_EQ(Detect("x.exe", file), k.exe) << std::hex << int(k.bytes[0]) << " " << int(k.bytes[1]);
    if (k.exe != TArcType::atUnknown) {
      EXPECT_EQ(c->StartOffset, k.start_offset == kUnchanged ? 1001 : k.start_offset);
    }
  }
}

TEST_F(Detection, ArjSelfExtractorAfterTheImage) {
  Bytes file = DosStub(1000, 1100);
  file[1000] = 0x60;
  file[1001] = 0xEA;
  EXPECT_EQ(Detect("arj.exe", file), TArcType::atArjExe);
  EXPECT_EQ(c->StartOffset, 1001);
  EXPECT_EQ(Gbls().SfxBaseOffset, 0);

  // Two bytes before the header signature move the start by two.
  file = DosStub(1000, 1100);
  file[1000] = 0x0D;
  file[1001] = 0x0A;
  file[1002] = 0x60;
  file[1003] = 0xEA;
  EXPECT_EQ(Detect("arj.exe", file), TArcType::atArjExe);
  EXPECT_EQ(c->StartOffset, 1003);
}

TEST_F(Detection, ZipAtTheStartOrBehindAFixedStub) {
  struct Case {
    std::int32_t offset;
    std::size_t size;
    TArcType type;
    std::int32_t start_offset;
  };
  const Case cases[] = {
      {0, 5, TArcType::atZIP, 1},
      {0, 100, TArcType::atZIP, 1},
      {7612, 7617, TArcType::atZipExe, 7612},
      {15770, 16000, TArcType::atZipExe, 15770},
      {25669, 25674, TArcType::atZipExe, 25669},
      {7612, 7616, TArcType::atUnknown, 1},  // too small for a header behind the stub
  };
  for (const Case& k : cases) {
    Gbls().SfxBaseOffset = 77;
    Bytes file = k.offset ? DosStub(0, k.size) : Bytes(k.size, 0);
    const std::uint8_t sig[4] = {'P', 'K', 3, 4};
    std::copy(sig, sig + 4, file.begin() + k.offset);
    EXPECT_EQ(Detect("sfx.exe", file), k.type) << k.offset << " " << k.size;
    EXPECT_EQ(c->StartOffset, k.start_offset) << k.offset;
    // Only the string-resource route sets the base; an executable that the
    // stub route recognised leaves it alone.
    EXPECT_EQ(Gbls().SfxBaseOffset, k.type == TArcType::atUnknown ? 0 : 77) << k.offset;
  }
}

TEST_F(Detection, ZipFoundFromItsEndRecord) {
  struct Case {
    std::size_t stub_size;
    std::size_t comment_size;
    std::int32_t comment_buf;  // 0: a component created in code
    TArcType type;
  };
  const Case cases[] = {
      {3000, 100, 2000, TArcType::atZipExe}, {300, 100, 2000, TArcType::atZipExe},
      {3000, 0, 0, TArcType::atZipExe},      {3000, 100, 0, TArcType::atUnknown},
      {3000, 2500, 2000, TArcType::atUnknown},  // comment longer than the window
  };
  for (const Case& k : cases) {
    Bytes stub = DosStub(0, k.stub_size);  // no image end: that route finds nothing
    Bytes zip = ZipBuilder()
                    .Add(ZipEntry("a.txt", std::string_view("hello")))
                    .Stub(stub, /*absolute_offsets=*/true)
                    .Comment(std::string(k.comment_size, 'c'))
                    .Build();
    EXPECT_EQ(Detect("sfx.exe", zip, k.comment_buf), k.type) << k.stub_size << " " << k.comment_size;
    if (k.type == TArcType::atZipExe) {
      EXPECT_EQ(c->StartOffset, static_cast<std::int32_t>(k.stub_size));  // the stored local-header offset
      EXPECT_EQ(c->CentralHeader.Signature, kCentralHeaderSig);
      EXPECT_EQ(c->EndRecord.Signature, kEndOfCentralSig);
    }
  }
  // End records that defer to the zip64 ones, and a local-header offset
  // that lives in the zip64 field.
  Bytes zip64 = ZipBuilder()
                    .Add(ZipEntry("a.txt", std::string_view("hello")).WithZip64())
                    .Stub(DosStub(0, 3000), /*absolute_offsets=*/true)
                    .Zip64EndRecords()
                    .Build();
  EXPECT_EQ(Detect("sfx64.exe", zip64, 2000), TArcType::atZipExe);
  EXPECT_EQ(c->StartOffset, 3000);
}

TEST_F(Detection, ZipBehindDataThatNoRouteKnows) {
  const Bytes script = BytesOf("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n");
  const auto before = static_cast<std::int32_t>(script.size());
  auto archive = [](ZipBuilder b) { return b.Add(ZipEntry("a.txt", std::string_view("hello"))).Build(); };
  const Bytes gzip_start = Concat({{0x1F, 0x8B, 8, 0}, archive(ZipBuilder())});
  struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
    TArcType type;
    std::int32_t start_offset;
    std::int32_t base;
  };
  const Case cases[] = {
      {"a launcher script", "app.jar", archive(ZipBuilder().Stub(script)), TArcType::atZipExe, before + 1, before},
      {"a launcher script the offsets count", "app.jar", archive(ZipBuilder().Stub(script, true)),
       TArcType::atZipExe, 1, 0},
      {"zip64 end records and the longest comment", "app",
       archive(ZipBuilder().Stub(script).Zip64EndRecords().Comment(std::string(0xFFFF, 'c'))), TArcType::atZipExe,
       before + 1, before},
      {"padding of one byte", "x.zip", archive(ZipBuilder().Stub({0})), TArcType::atZipExe, 2, 1},
      {"an end record that finds no directory", "app.jar",
       archive(ZipBuilder().Stub(script).CentralOffsetDelta(60)), TArcType::atUnknown, 1, 77},
      {"a recognised signature first", "x.gz", gzip_start, TArcType::atGZip, 1, 77},
      {"a recognised name", "x.uue", archive(ZipBuilder().Stub(script)), TArcType::atUUE, 1, 77},
      {"an executable stub that the end-record route measures", "sfx.exe",
       archive(ZipBuilder().Stub(DosStub(0, 3000))), TArcType::atZipExe, 3001, 3000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Gbls().SfxBaseOffset = 77;
    EXPECT_EQ(Detect(k.name, k.bytes, 2000), k.type);
    EXPECT_EQ(c->StartOffset, k.start_offset);
    EXPECT_EQ(Gbls().SfxBaseOffset, k.base);
  }
  Gbls().SfxBaseOffset = 0;
}

// A self-extractor whose string table names where its archive starts; the
// stubs are real executables from the resource compiler. Behind them stands
// an archive as an old self-extractor carries it: two shrunk entries with DOS
// attributes, built here byte by byte, and the real-world one of that kind
// where it is found.
constexpr const char* kBuiltSfxArchive = "built";
constexpr const char* kSfxArchives[] = {kBuiltSfxArchive, "shrunk-two-xml.zip"};

class StringResourceRoute : public Detection, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (GetParam() != std::string(kBuiltSfxArchive)) VR_SKIP_WITHOUT_REAL_ARCHIVES();
  }
  Bytes Stub(int n) {
    const std::string dir = VR_SFX_FIXTURE_DIR;
    if (dir.empty()) return {};
    std::ifstream in(dir + "/sfx" + std::to_string(n) + ".exe", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes Archive() {
    if (GetParam() == std::string(kBuiltSfxArchive)) {
      ZipBuilder zip;
      for (const char* name : {"TEST1.XML", "TEST2.XML"}) {
        const Bytes xml = BytesOf(std::string("<?xml version=\"1.0\"?>\r\n<test name=\"") + name + "\"/>\r\n");
        zip.Add(ZipEntry(name, legacy::ShrinkEncoder().Encode(xml))
                    .WithMethod(1)
                    .WithCrc(Crc32Of(xml))
                    .WithUncompressedSize(static_cast<std::uint32_t>(xml.size()))
                    .WithAttributes(0x21));  // read-only, archive
      }
      return zip.Build();
    }
    std::ifstream in(RealArchive(GetParam()), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_P(StringResourceRoute, FiveDigitsOfIdOneNameTheArchive) {
  Bytes stub = Stub(1);
  if (stub.empty()) GTEST_SKIP() << "mingw-w64 binutils were not available";
  ASSERT_LT(stub.size(), 20480u);
  Bytes archive = Archive();
  ASSERT_FALSE(archive.empty());
  Gbls().SfxBaseOffset = 77;
  EXPECT_EQ(Detect("setup.exe", Concat({Padded(stub, 20480), archive})), TArcType::atZipExe);
  EXPECT_EQ(Gbls().SfxBaseOffset, 20480);
  EXPECT_EQ(c->StartOffset, 20481);
}

TEST_P(StringResourceRoute, LaterIdsAreTriedAndHexadecimalIsRead) {
  Bytes stub = Stub(2);
  if (stub.empty()) GTEST_SKIP() << "mingw-w64 binutils were not available";
  ASSERT_LT(stub.size(), 20480u);
  std::int32_t ignored = 0;
  ASSERT_EQ(ArcTypeFromSignature(TSignatureMode::smExecutable, Le32(stub.data() + 256), ignored),
            TArcType::atUnknown) << "id 1 must name bytes without a signature";
  EXPECT_EQ(Detect("setup.exe", Concat({Padded(stub, 20480), Archive()})), TArcType::atZipExe);
  EXPECT_EQ(Gbls().SfxBaseOffset, 20480);
  EXPECT_EQ(c->StartOffset, 20481);
}

std::string ArchiveTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, StringResourceRoute, ::testing::ValuesIn(kSfxArchives), ArchiveTestName);

// A ustar header for `name` with `size` bytes of data and a correct checksum.
Bytes TarHeader(const std::string& name, char type, std::size_t size) {
  Bytes h(512, 0);
  std::copy(name.begin(), name.end(), h.begin());
  auto put = [&](std::size_t at, const std::string& s) { std::copy(s.begin(), s.end(), h.begin() + at); };
  put(100, "0000644");
  put(108, "0001750");
  put(116, "0001750");
  char field[13];
  std::snprintf(field, sizeof field, "%011o", static_cast<unsigned>(size));
  put(124, field);
  put(136, "14712345670");
  h[156] = static_cast<std::uint8_t>(type);
  put(257, "ustar");
  put(263, "00");
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  std::snprintf(field, sizeof field, "%06o", sum);
  put(148, field);
  h[155] = ' ';
  return h;
}

TEST_F(Detection, TarByChecksumWithAndWithoutVolumeLabel) {
  const Bytes data = Padded(BytesOf("hello"), 512);
  const Bytes tar = Concat({TarHeader("hello.txt", '0', 5), data, Bytes(1024, 0)});
  const Bytes labelled = Concat({TarHeader("BACKUP 1", 'V', 0), tar});
  Bytes broken = tar;
  broken[20] ^= 1;  // the checksum no longer holds
  struct Case {
    const char* name;
    const Bytes* bytes;
    TArcType type;
    std::int32_t start_offset;
  };
  const Case cases[] = {
      {"archive", &tar, TArcType::atTAR, 1},        {"a.tar", &tar, TArcType::atTAR, 1},
      {"A.TAR", &tar, TArcType::atTAR, 1},          {"a.tgz", &tar, TArcType::atUnknown, 1},
      {"labelled", &labelled, TArcType::atTAR, 513}, {"b.tar", &labelled, TArcType::atTAR, 513},
      {"a.tar", &broken, TArcType::atUnknown, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Detect(k.name, *k.bytes), k.type) << k.name;
    EXPECT_EQ(c->StartOffset, k.start_offset) << k.name;
  }
}

TEST_F(Detection, UueByNameOnlyAndTinyFiles) {
  const Bytes text = BytesOf("begin 644 x.bin\nM86)C\n`\nend\n");
  EXPECT_EQ(Detect("x.uue", text), TArcType::atUUE);
  EXPECT_EQ(Detect("x.XXE", text), TArcType::atUUE);
  EXPECT_EQ(Detect("x.enc", text), TArcType::atUUE);
  EXPECT_EQ(Detect("x.txt", text), TArcType::atUnknown);

  EXPECT_EQ(Detect("e.zip", {}), TArcType::atNA);
  EXPECT_EQ(c->ArchiveSize, 0);
  EXPECT_EQ(Detect("f.zip", {'P', 'K', 3, 4}), TArcType::atNA);
  EXPECT_EQ(Detect("g.rar", {'R', 'a', 'r', '!', 0x1A}), TArcType::atNA);
  EXPECT_EQ(Detect("h.rar", {'R', 'a', 'r', '!', 0x1A, 7}), TArcType::atRAR);
}

TEST_F(Detection, FailuresGiveFileOpenErrWithoutException) {
  FrameComponent d;
  std::vector<int> codes;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, std::int32_t code) {
    codes.push_back(code);
  };
  d.SetArchiveFile("C:\\missing.zip");
  EXPECT_EQ(d.ArcType(), TArcType::atFileOpenErr);
  EXPECT_TRUE(prompts.empty());
  d.SetArchiveFile("Q:\\data.res");  // the user cancels the drive prompt
  EXPECT_EQ(d.ArcType(), TArcType::atFileOpenErr);
  EXPECT_EQ(prompts.size(), 1u);
  d.SetArchiveFile("C:\\");  // a folder
  EXPECT_EQ(d.ArcType(), TArcType::atFileOpenErr);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(d.ArchiveHandle, win::INVALID_HANDLE_VALUE);
}

class CentralHeaderScan : public FrameTest {
 protected:
  bool Scan(FrameComponent& c, const Bytes& bytes) {
    c.SetArchiveFile(WriteC("scan.zip", bytes));
    win::HANDLE h;
    EXPECT_TRUE(OpenArchiveFile(h, c.ArchiveFile()));
    bool found = c.FindCentralHeader(h);
    win::CloseHandle(h);
    return found;
  }
};

TEST_F(CentralHeaderScan, FindsTheFirstHeaderWhenTheOffsetIsWrong) {
  Bytes zip = ZipBuilder()
                  .Add(ZipEntry("first.txt", std::string_view("one")))
                  .Add(ZipEntry("second.txt", std::string_view("two")))
                  .CentralOffsetDelta(7)
                  .Build();
  const std::uint8_t sig[4] = {'P', 'K', 1, 2};
  const auto at = std::search(zip.begin(), zip.end(), sig, sig + 4) - zip.begin();
  FrameComponent c;
  ASSERT_TRUE(Scan(c, zip));
  EXPECT_EQ(c.DirStart, at);
  EXPECT_EQ(c.WalkPos, at + 46);
  EXPECT_EQ(c.RecordLength, 46);
  EXPECT_EQ(c.WalkEnd, c.ArchiveSize);
  EXPECT_EQ(c.CentralHeader.NameLength, 9);
}

TEST_F(CentralHeaderScan, WindowLimits) {
  struct Case {
    std::size_t at;  // where "PK" 1 2 lies in a 100-byte file
    bool found;
  };
  // The window starts one byte in and its first position is skipped; its
  // last two bytes are outside it.
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {94, true}, {95, false}};
  for (const Case& k : cases) {
    Bytes file(100, 0);
    const std::uint8_t sig[4] = {'P', 'K', 1, 2};
    std::copy(sig, sig + 4, file.begin() + static_cast<std::ptrdiff_t>(k.at));
    FrameComponent c;
    EXPECT_EQ(Scan(c, file), k.found) << k.at;
  }
  FrameComponent c;
  EXPECT_FALSE(Scan(c, {'P', 'K', 1}));
}

}  // namespace
}  // namespace orv::testing
