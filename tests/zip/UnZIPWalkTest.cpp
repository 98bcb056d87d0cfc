// The walk over archives as today's writers make them and as attackers shape
// them: zip64 fields and end records on small byte-built archives,
// self-extractors with either kind of offsets, names in UTF-8, the ends of a
// central directory, and entries that share their bytes. Whole runs on a
// fresh emulated machine, judged by the events a host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::BytesOf;
using testing::ExtraBlock;
using testing::Put32;
using testing::ZipBuilder;
using testing::ZipEntry;
using Log = std::vector<std::string>;

Bytes Pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 151) ^ (i >> 5));
  return b;
}

// Where the `nth` occurrence (0 the first) of `what` starts in `bytes`.
std::size_t Find(const Bytes& bytes, std::initializer_list<std::uint8_t> what, int nth = 0) {
  auto at = bytes.begin();
  for (int i = 0; i <= nth; ++i) {
    if (i > 0) ++at;
    at = std::search(at, bytes.end(), what.begin(), what.end());
    EXPECT_NE(at, bytes.end());
  }
  return static_cast<std::size_t>(at - bytes.begin());
}

// `bytes` with the 32-bit value at `at` replaced.
Bytes Patched(Bytes bytes, std::size_t at, std::uint32_t value) {
  Bytes v;
  Put32(v, value);
  std::copy(v.begin(), v.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

Bytes Fixture(const std::string& name) {
  std::ifstream in(fs::path(VR_FIXTURES_DIR) / "modern" / name, std::ios::binary);
  Bytes b(std::istreambuf_iterator<char>(in), {});
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

class UnZipWalkTest : public win::testing::MachineRootTest {
 protected:
  // Runs the component over `archive` (as C:\arc.zip, into C:\out) and
  // returns what a host hears: Begin, End and Error, with the arguments.
  Log Run(const Bytes& archive, const std::string& name = "arc.zip") {
    std::ofstream(machine_root.DriveC() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    zip.SetArchiveFile("C:\\" + name);
    zip.SetExtractDir("C:\\out");
    return Activate();
  }
  Log Activate() {
    Log log;
    zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t, bool&) { log.push_back("Begin " + FN); };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
    };
    zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
      log.push_back("Error " + FN + " " + std::to_string(ECode));
    };
    zip.Activate();
    return log;
  }
  Bytes ReadOut(const std::string& relative) const {
    // Names are UTF-8 on every host, whatever the narrow encoding of paths.
    const std::u8string name(relative.begin(), relative.end());
    std::ifstream in(machine_root.DriveC() / "out" / std::filesystem::path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  TUnZIP zip;
};

Log Extracted(std::initializer_list<const char*> names) {
  Log log;
  for (const char* n : names) {
    log.push_back(std::string("Begin C:\\out\\") + n);
    log.push_back(std::string("End C:\\out\\") + n + " pass");
  }
  return log;
}

// ---------------------------------------------------------------------------
// zip64
// ---------------------------------------------------------------------------

TEST_F(UnZipWalkTest, Zip64FieldsAndEndRecordsGiveSizesAndOffsets) {
  const Bytes big = Pattern(70000);
  struct Case {
    const char* what;
    ZipBuilder archive;
  } cases[] = {
      {"sizes and offset only in the central zip64 field",
       ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64()).Add(ZipEntry("b.bin", big).WithZip64())},
      {"streamed: zeros in the local header, 8-byte sizes in a data descriptor",
       ZipBuilder()
           .Add(ZipEntry("a.txt", "alpha").WithZip64().WithDescriptor())
           .Add(ZipEntry("b.bin", big).WithZip64().WithDescriptor())},
      {"end records deferring everything to the zip64 end record",
       ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64()).Add(ZipEntry("b.bin", big)).Zip64EndRecords()},
      {"zip64 end records beside whole values",
       ZipBuilder().Add({"a.txt", "alpha"}).Add(ZipEntry("b.bin", big).WithDescriptor()).Zip64EndRecords(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_root.DriveC() / "out");
    EXPECT_EQ(Run(c.archive.Build()), Extracted({"a.txt", "b.bin"}));
    EXPECT_EQ(ReadOut("a.txt"), BytesOf("alpha"));
    EXPECT_EQ(ReadOut("b.bin"), big);
  }
}

TEST_F(UnZipWalkTest, SelfExtractorsWithEitherKindOfOffsets) {
  // The stub size one self-extractor uses, so detection finds the archive
  // behind it; the base is then set as detection sets it for a stub whose
  // resources name the archive's start. `zip -A` adjusts the offsets to the
  // whole file, which that base would count twice.
  Bytes stub = Pattern(7612);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (bool zip64 : {false, true}) {
    for (bool adjusted : {false, true}) {
      SCOPED_TRACE(std::string(zip64 ? "zip64, " : "") + (adjusted ? "adjusted offsets" : "offsets from the archive"));
      ZipEntry a("a.txt", "alpha"), b("b.txt", "bravo");
      ZipBuilder builder;
      builder.Stub(stub, adjusted);
      if (zip64) {
        a.WithZip64();
        b.WithZip64();
        builder.Zip64EndRecords();
      }
      builder.Add(a).Add(b);
      fs::remove_all(machine_root.DriveC() / "out");
      const Bytes archive = builder.Build();
      std::ofstream(machine_root.DriveC() / "setup.exe", std::ios::binary)
          .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
      zip.SetArchiveFile("C:\\setup.exe");
      zip.SetExtractDir("C:\\out");
      ASSERT_EQ(zip.ArcType(), TArcType::atZipExe);
      Gbls().SfxBaseOffset = 7612;
      zip.StartOffset = 7613;
      const Log log = Activate();
      Gbls().SfxBaseOffset = 0;
      EXPECT_EQ(log, Extracted({"a.txt", "b.txt"}));
      EXPECT_EQ(ReadOut("b.txt"), BytesOf("bravo"));
    }
  }
}

TEST_F(UnZipWalkTest, Zip64ContradictionsAndSplitSetsFailCleanly) {
  const Bytes plain = ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}).Build();
  const Bytes with_records =
      ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64()).Add({"b.txt", "bravo"}).Zip64EndRecords().Build();
  const std::initializer_list<std::uint8_t> kLocator = {'P', 'K', 6, 7};
  struct Case {
    const char* what;
    Bytes archive;
    Log expected;
  } cases[] = {
      {"zip64 field missing",
       ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64Block({})).Add({"b.txt", "bravo"}).Build(),
       {"Error a.txt 25108", "Begin C:\\out\\b.txt", "End C:\\out\\b.txt pass"}},
      {"zip64 field too short for the offset",
       ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64Block(Bytes(16, 0))).Add({"b.txt", "bravo"}).Build(),
       {"Error a.txt 25108", "Begin C:\\out\\b.txt", "End C:\\out\\b.txt pass"}},
      {"end record deferring to a zip64 record that is not there",
       Patched(with_records, Find(with_records, kLocator), 0x12345678), {"Error C:\\arc.zip 25108"}},
      {"end record of a later disk", Patched(plain, Find(plain, {'P', 'K', 5, 6}) + 4, 1),
       {"Error C:\\arc.zip 25242"}},
      {"locator counting two disks", Patched(with_records, Find(with_records, kLocator) + 16, 2),
       {"Error C:\\arc.zip 25242"}},
      {"zip64 end record of a later disk", Patched(with_records, Find(with_records, {'P', 'K', 6, 6}) + 16, 1),
       {"Error C:\\arc.zip 25242"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST_F(UnZipWalkTest, NamesAreReadAsTheirWritersMeantThem) {
  auto unicode_path = [](const std::string& stored, const std::string& utf8, int crc_delta) {
    Bytes data = {1};
    Put32(data, testing::Crc32Of(BytesOf(stored)) + static_cast<std::uint32_t>(crc_delta));
    data.insert(data.end(), utf8.begin(), utf8.end());
    return ExtraBlock(0x7075, data);
  };
  constexpr std::uint16_t kUnix = 0x031E;
  struct Case {
    const char* what;
    ZipEntry entry;
    const char* expected;
  } cases[] = {
      {"flag bit 11", ZipEntry("caf\xC3\xA9.txt", "1").WithFlags(0x800), "caf\xC3\xA9.txt"},
      {"flag bit 11 over bytes that are not UTF-8", ZipEntry("\x81" "ber.txt", "2").WithFlags(0x800),
       "\xC3\xBC" "ber.txt"},
      {"Unicode Path field of the stored name",
       ZipEntry("Fil\x8B.txt", "3").WithCentralExtra(unicode_path("Fil\x8B.txt", "Fil\xC3\xAF-u.txt", 0)),
       "Fil\xC3\xAF-u.txt"},
      {"Unicode Path field of another name", ZipEntry("Old\x8B.txt", "4")
                                                 .WithCentralExtra(unicode_path("Old\x8B.txt", "stale.txt", 1)),
       "Old\xC3\xAF.txt"},
      {"made on Unix, UTF-8", ZipEntry("\xE4\xB8\x96\xE7\x95\x8C.txt", "5").WithVersionMadeBy(kUnix),
       "\xE4\xB8\x96\xE7\x95\x8C.txt"},
      {"made on Unix, not UTF-8", ZipEntry("\x84.txt", "6").WithVersionMadeBy(kUnix), "\xC3\xA4.txt"},
      {"made on DOS, bytes that happen to be UTF-8", ZipEntry("x\xC3\xA9.txt", "7"),
       "x\xE2\x94\x9C\xE2\x8C\x90.txt"},
      {"a name ends at its first zero byte", ZipEntry(std::string("cut.txt\0tail", 12), "8"), "cut.txt"},
  };
  ZipBuilder builder;
  Log expected;
  for (const Case& c : cases) {
    builder.Add(c.entry);
    expected.push_back(std::string("Begin C:\\out\\") + c.expected);
    expected.push_back(std::string("End C:\\out\\") + c.expected + " pass");
  }
  const Bytes archive = builder.Build();
  EXPECT_EQ(Run(archive), expected);
  EXPECT_EQ(ReadOut("\xE4\xB8\x96\xE7\x95\x8C.txt"), BytesOf("5"));

  // FileSpec is matched against the name as read.
  fs::remove_all(machine_root.DriveC() / "out");
  zip.SetFileSpec("caf\xC3\xA9.*");
  EXPECT_EQ(Run(archive), Extracted({"caf\xC3\xA9.txt"}));
}

TEST_F(UnZipWalkTest, UnicodeNamesOfRealArchives) {
  for (const char* archive : {"utf8-flag-7zip.zip", "utf8-unix-raw.zip"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(Run(Fixture(archive)), Extracted({"\xE4\xB8\x96\xE7\x95\x8C"}));
  }
  // Three entries carry a Unicode Path field, two of them for a name that
  // was changed afterwards; read in code page 437, those stored names agree
  // with the one field that fits.
  EXPECT_EQ(Run(Fixture("utf8-unicode-path-field.zip")),
            Extracted({"File 1.txt", "File 2 - \xC3\xB6.txt", "File 3 - \xC3\xA4.txt", "File 4 - \xC3\xA5.txt"}));
}

// ---------------------------------------------------------------------------
// The ends of the directory, and names that cannot be files
// ---------------------------------------------------------------------------

TEST_F(UnZipWalkTest, DirectoryEndsAndRefusedNames) {
  Bytes cut = ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Add({"c.txt", "3"}).Build();
  cut[Find(cut, {'P', 'K', 1, 2}, 1)] = 'X';
  struct Case {
    const char* what;
    Bytes archive;
    Log expected;
  } cases[] = {
      {"an empty archive: its end record alone", ZipBuilder().Build(), {}},
      {"a directory that ends before the count of its end record", cut,
       {"Begin C:\\out\\a.txt", "End C:\\out\\a.txt pass", "Error C:\\arc.zip 25108"}},
      {"a name that starts with a zero byte ends the walk",
       ZipBuilder().Add({"a.txt", "1"}).Add(ZipEntry(std::string("\0b", 2), "2")).Add({"c.txt", "3"}).Build(),
       Extracted({"a.txt"})},
      {"names that cannot be files: reported; a folder without its attribute: made, without an event",
       ZipBuilder().Add({"x/. .", "1"}).Add({"docs/", ""}).Add({"a.txt", "2"}).Build(),
       {"Error . . 25243", "Begin C:\\out\\a.txt", "End C:\\out\\a.txt pass"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Entries sharing bytes
// ---------------------------------------------------------------------------

TEST_F(UnZipWalkTest, OverlappingEntriesAreRefusedAndTheWalkGoesOn) {
  const Bytes data = Pattern(5000);
  struct Case {
    const char* what;
    ZipBuilder archive;
    Log expected;
  } cases[] = {
      {"central headers naming one local header",
       ZipBuilder()
           .Add({"a.bin", data})
           .Add(ZipEntry("copy1.bin").WithDataOf(0))
           .Add(ZipEntry("copy2.bin").WithDataOf(0))
           .Add({"z.txt", "last"}),
       {"Begin C:\\out\\a.bin", "End C:\\out\\a.bin pass", "Error copy1.bin 25248", "Error copy2.bin 25248",
        "Begin C:\\out\\z.txt", "End C:\\out\\z.txt pass"}},
      {"data running into the central directory",
       ZipBuilder().Add({"a.txt", "1"}).Add(ZipEntry("b.txt", "2").WithCentralCompressedSize(200)).Add({"c.txt", "3"}),
       {"Begin C:\\out\\a.txt", "End C:\\out\\a.txt pass", "Error b.txt 25248", "Begin C:\\out\\c.txt",
        "End C:\\out\\c.txt pass"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive.Build()), c.expected);
  }
  EXPECT_EQ(ReadOut("a.bin"), data);
}

}  // namespace
}  // namespace orv
