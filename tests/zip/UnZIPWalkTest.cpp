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
#include "tests/support/RealArchives.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZlibDeflate.h"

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
  std::ifstream in(testing::RealArchive("modern/" + name), std::ios::binary);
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
    zip.OnError = [&](TObject*, const std::string& FN, const std::string& MsgEx, const std::string&,
                      std::int32_t ECode) {
      log.push_back("Error " + FN + " " + std::to_string(ECode) + (MsgEx.empty() ? "" : " (" + MsgEx + ")"));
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

// A Unicode Path extra field naming `utf8`, written for the stored name
// `stored` (its CRC-32 off by `crc_delta`).
Bytes UnicodePath(const std::string& stored, const std::string& utf8, int crc_delta = 0, std::uint8_t version = 1) {
  Bytes data = {version};
  Put32(data, testing::Crc32Of(BytesOf(stored)) + static_cast<std::uint32_t>(crc_delta));
  data.insert(data.end(), utf8.begin(), utf8.end());
  return ExtraBlock(0x7075, data);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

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
  const auto unicode_path = [](const std::string& stored, const std::string& utf8, int crc_delta) {
    return UnicodePath(stored, utf8, crc_delta);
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

TEST_F(UnZipWalkTest, NameEncodingDoesNotOutliveItsEntry) {
  // The last entry's name is UTF-8; a name given afterwards is read in the
  // OEM code page as ever (0x81 is u with diaeresis in code page 437).
  Run(ZipBuilder().Add({"a.txt", "1"}).Add(ZipEntry("caf\xC3\xA9.txt", "2").WithFlags(0x800)).Build());
  zip.BuildOutputName("\x81.txt");
  EXPECT_EQ(zip.CurrentFileName, "C:\\out\\\xC3\xBC.txt");
}

TEST_F(UnZipWalkTest, UnicodeNamesOfRealArchives) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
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

// The same three archives as their writers lay them out, built here: what
// each writer puts around a name beyond ASCII (its system and version, its
// extra fields, its attributes, local headers that name an entry otherwise),
// so that the walk meets it on the repository alone too.
TEST_F(UnZipWalkTest, UnicodeNamesAsTodaysWritersStoreThem) {
  const std::string world = "\xE4\xB8\x96\xE7\x95\x8C";
  // An NTFS times block (0x000A): reserved, then tag 1 with three 8-byte times.
  Bytes ntfs_times(4, 0);
  testing::Put16(ntfs_times, 1);
  testing::Put16(ntfs_times, 24);
  for (int i = 0; i < 3; ++i) testing::Put64(ntfs_times, 0x01D35743'87EBCA61ull + static_cast<std::uint64_t>(i));
  const Bytes ntfs = ExtraBlock(0x000A, ntfs_times);
  // Info-ZIP's old Unix block (0x5855): access and modification times, and
  // in the local header the owner's user and group ids.
  Bytes unix_times;
  Put32(unix_times, 0x5A00CF87);
  Put32(unix_times, 0x5A00CF87);
  Bytes unix_times_ids = unix_times;
  testing::Put16(unix_times_ids, 501);
  testing::Put16(unix_times_ids, 20);

  // 7-Zip on Windows: flag bit 11, made by NTFS-era DOS (6.3), times in the
  // central header only, the attribute of a normal file.
  const Bytes seven_zip =
      ZipBuilder()
          .Add(ZipEntry(world).WithFlags(0x800).WithVersionMadeBy(0x003F).WithCentralExtra(ntfs).WithAttributes(0x80))
          .Build();
  // Made on macOS: the bytes of UTF-8 with neither the flag nor a field,
  // made by Unix, a regular file's mode in the high half of the attributes.
  const Bytes unix_raw = ZipBuilder()
                             .Add(ZipEntry(world)
                                      .WithVersionMadeBy(0x0315)
                                      .WithLocalExtra(ExtraBlock(0x5855, unix_times_ids))
                                      .WithCentralExtra(ExtraBlock(0x5855, unix_times))
                                      .WithAttributes(0x81A40000))
                             .Build();
  for (const auto& [what, archive] : {std::pair{"7-Zip", seven_zip}, std::pair{"macOS", unix_raw}}) {
    SCOPED_TRACE(what);
    fs::remove_all(machine_root.DriveC() / "out");
    EXPECT_EQ(Run(archive), Extracted({world.c_str()}));
  }

  // Deflated entries with code page 437 names in the central headers, whose
  // local headers name them otherwise ("File 2 - xx.txt"); the Unicode Path
  // fields, in both headers, were written for those local names, so their
  // CRC does not fit the central name and the name is read in code page 437.
  const Bytes text = BytesOf("Velmora\r\n");
  const Bytes deflated = testing::RawDeflate(text);
  ZipBuilder with_fields;
  with_fields.Add(ZipEntry("File 1.txt", deflated)
                      .WithMethod(8)
                      .WithCrc(testing::Crc32Of(text))
                      .WithUncompressedSize(static_cast<std::uint32_t>(text.size()))
                      .WithVersionMadeBy(0x001F)
                      .WithCentralExtra(ntfs));
  const struct {
    const char* stored;
    const char* utf8;
  } names[] = {{"File 2 - \x94.txt", "File 2 - \xC3\xB6.txt"},
               {"File 3 - \x84.txt", "File 3 - \xC3\xA4.txt"},
               {"File 4 - \x86.txt", "File 4 - \xC3\xA5.txt"}};
  for (const auto& n : names) {
    std::string local = n.stored;
    local.replace(local.find_first_of("\x94\x84\x86"), 1, "xx");
    const Bytes field = UnicodePath(local, n.utf8);
    Bytes central = ntfs;
    central.insert(central.end(), field.begin(), field.end());
    with_fields.Add(ZipEntry(n.stored, deflated)
                        .WithMethod(8)
                        .WithCrc(testing::Crc32Of(text))
                        .WithUncompressedSize(static_cast<std::uint32_t>(text.size()))
                        .WithVersionMadeBy(0x001F)
                        .WithLocalName(local)
                        .WithLocalExtra(field)
                        .WithCentralExtra(central));
  }
  fs::remove_all(machine_root.DriveC() / "out");
  EXPECT_EQ(Run(with_fields.Build()),
            Extracted({"File 1.txt", "File 2 - \xC3\xB6.txt", "File 3 - \xC3\xA4.txt", "File 4 - \xC3\xA5.txt"}));
  EXPECT_EQ(ReadOut("File 4 - \xC3\xA5.txt"), text);
}

// ---------------------------------------------------------------------------
// The ends of the directory, and names that cannot be files
// ---------------------------------------------------------------------------

TEST_F(UnZipWalkTest, DirectoryEndsAndRefusedNames) {
  Bytes cut = ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Add({"c.txt", "3"}).Build();
  cut[Find(cut, {'P', 'K', 1, 2}, 1)] = 'X';
  const std::string zero_first("\0b", 2);
  // Sixteen control bytes, the first of them 0, and the name that the right
  // Unicode Path field gives them ("seven rooms").
  std::string control_name(16, '\0');
  for (std::size_t i = 0; i < control_name.size(); ++i) control_name[i] = static_cast<char>(i * 2 % 32);
  const std::string rooms = "\xE4\xB8\x83\xE4\xB8\xAA\xE6\x88\xBF\xE9\x97\xB4.txt";
  auto with_a = [](Log log) {
    log.insert(log.begin(), {"Begin C:\\out\\a.txt", "End C:\\out\\a.txt pass"});
    return log;
  };
  struct Case {
    const char* what;
    Bytes archive;
    Log expected;
  } cases[] = {
      {"an empty archive: its end record alone", ZipBuilder().Build(), {}},
      {"a directory that ends before the count of its end record", cut,
       with_a({"Error C:\\arc.zip 25108 (2 of 3 entries not reached)"})},
      {"a name that starts with a zero byte ends the walk",
       ZipBuilder().Add({"a.txt", "1"}).Add(ZipEntry(zero_first, "2")).Add({"c.txt", "3"}).Build(),
       with_a({"Error C:\\arc.zip 25108 (2 of 3 entries not reached)"})},
      {"an empty name ends the walk",
       ZipBuilder().Add({"a.txt", "1"}).Add(ZipEntry("", "2")).Add({"c.txt", "3"}).Add({"d.txt", "4"}).Build(),
       with_a({"Error C:\\arc.zip 25108 (3 of 4 entries not reached)"})},
      {"the only entry's name starts with a zero byte", ZipBuilder().Add(ZipEntry(zero_first, "2")).Build(),
       {"Error C:\\arc.zip 25108 (1 of 1 entries not reached)"}},
      {"a Unicode Path field written for such a name names the entry",
       ZipBuilder()
           .Add(ZipEntry(zero_first, "2").WithCentralExtra(UnicodePath(zero_first, "b\xC3\xA9.txt")))
           .Add(ZipEntry("", "3").WithCentralExtra(UnicodePath("", "c.txt")))
           .Build(),
       Extracted({"b\xC3\xA9.txt", "c.txt"})},
      {"of several Unicode Path fields the first that names the entry does",
       ZipBuilder()
           .Add(ZipEntry(control_name, "7").WithCentralExtra(Concat(
               {UnicodePath(control_name, ""), UnicodePath(control_name, rooms, 0, /*version=*/2),
                UnicodePath(control_name, rooms, 1), UnicodePath(control_name, rooms)})))
           .Build(),
       Extracted({"\xE4\xB8\x83\xE4\xB8\xAA\xE6\x88\xBF\xE9\x97\xB4.txt"})},
      {"a Unicode Path field written for another name does not",
       ZipBuilder()
           .Add({"a.txt", "1"})
           .Add(ZipEntry(zero_first, "2").WithCentralExtra(UnicodePath(zero_first, "b.txt", 1)))
           .Build(),
       with_a({"Error C:\\arc.zip 25108 (1 of 2 entries not reached)"})},
      {"names that cannot be files: reported; a folder without its attribute: made, without an event",
       ZipBuilder()
           .Add({"x/. .", "1"})
           .Add({"docs/", ""})
           .Add({"..", "3"})
           .Add({".", "4"})
           .Add({"a.txt", "2"})
           .Build(),
       {"Error . . 25243", "Error .. 25243", "Error . 25243", "Begin C:\\out\\a.txt", "End C:\\out\\a.txt pass"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive), c.expected);
  }
  EXPECT_EQ(ReadOut("b\xC3\xA9.txt"), BytesOf("2"));

  // A pattern that selects no file in the archive's root leaves them alone.
  zip.SetFileSpec("*.txt");
  EXPECT_EQ(Run(ZipBuilder().Add({"..", "3"}).Add({"a.txt", "2"}).Build()), Extracted({"a.txt"}));
}

TEST_F(UnZipWalkTest, EndRecordsThatSayEmptyStillLeadToTheDirectory) {
  const Bytes empty_end_record = ZipBuilder().Build();
  const Bytes two = ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Build();
  const std::size_t end_at = Find(two, {'P', 'K', 5, 6});
  Bytes zeroed = two;  // 0 entries, a directory of 0 bytes at offset 7
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(end_at) + 8, zeroed.end(), 0);
  zeroed[end_at + 16] = 7;
  Bytes empty_moved = empty_end_record;
  empty_moved[16] = 7;
  struct Case {
    const char* what;
    Bytes archive;
    Log expected;
  } cases[] = {
      {"a comment that ends with an empty archive's end record",
       ZipBuilder()
           .Add({"a.txt", "1"})
           .Add({"b.txt", "2"})
           .Comment("made by hand" + std::string(empty_end_record.begin(), empty_end_record.end()))
           .Build(),
       Extracted({"a.txt", "b.txt"})},
      {"an end record of no entries that points elsewhere", zeroed, Extracted({"a.txt", "b.txt"})},
      {"an empty archive whose end record points elsewhere", empty_moved, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive), c.expected);
  }
}

TEST_F(UnZipWalkTest, CommentsOfEveryLengthTheFormatAllows) {
  const std::string longest(0xFFFF, 'c');
  struct Case {
    const char* what;
    ZipBuilder archive;
  } cases[] = {
      {"the longest comment", ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}).Comment(longest)},
      {"the longest comment behind zip64 end records",
       ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64()).Add({"b.txt", "bravo"}).Zip64EndRecords().Comment(
           longest)},
      {"a comment past 32 KB on a small archive",
       ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}).Comment(std::string(40000, 'c'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.archive.Build()), Extracted({"a.txt", "b.txt"}));
  }
}

TEST_F(UnZipWalkTest, DataBeforeTheArchive) {
  const std::string script = "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n";
  const Bytes launcher = BytesOf(script);
  Bytes stub = Pattern(7612);  // a stub size that detection knows, without its base
  stub[0] = 'M';
  stub[1] = 'Z';
  struct Case {
    const char* what;
    ZipBuilder archive;
    std::int64_t before;  // bytes that the offsets leave out
  } cases[] = {
      {"a launcher script", ZipBuilder().Stub(launcher).Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}),
       static_cast<std::int64_t>(script.size())},
      {"a launcher script counted by the offsets",
       ZipBuilder().Stub(launcher, /*absolute_offsets=*/true).Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}), 0},
      {"a launcher script before zip64 records",
       ZipBuilder()
           .Stub(launcher)
           .Add(ZipEntry("a.txt", "alpha").WithZip64())
           .Add({"b.txt", "bravo"})
           .Zip64EndRecords()
           .Comment(std::string(0xFFFF, 'c')),
       static_cast<std::int64_t>(script.size())},
      {"a known stub whose size detection does not take for a base",
       ZipBuilder().Stub(stub).Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}), 7612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_root.DriveC() / "out");
    EXPECT_EQ(Run(c.archive.Build(), "app.jar"), Extracted({"a.txt", "b.txt"}));
    EXPECT_EQ(zip.BytesBeforeArchive(), c.before);
    EXPECT_EQ(ReadOut("b.txt"), BytesOf("bravo"));
  }
  Gbls().SfxBaseOffset = 0;  // detection set it; it is unit-wide
}

TEST_F(UnZipWalkTest, RecoveryScanTakesNoEntrysDataForTheDirectory) {
  // The last entry's data ends in something shaped like a central header
  // (whose entry lies beyond the file), and the end record misplaces the
  // directory by 3 bytes. The first "PK" 1 2 in the archive is inside that
  // data; the directory itself still ends where the end record begins.
  Bytes fake = {'P', 'K', 1, 2};
  fake.resize(46, 0);
  fake[28] = 1;  // a name of one byte, no extra field, no comment
  std::fill(fake.begin() + 42, fake.end(), 0xEE);
  fake.push_back('x');
  Bytes data = Pattern(3000);
  data.insert(data.end(), fake.begin(), fake.end());
  const Bytes archive =
      ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.bin", data}).CentralOffsetDelta(-3).Build();
  EXPECT_EQ(Run(archive), Extracted({"a.txt", "b.bin"}));
  EXPECT_EQ(ReadOut("b.bin"), data);
}

TEST_F(UnZipWalkTest, AWrongDirectoryOffsetIsNoDataBeforeTheArchive) {
  // Stored entries of 10 bytes each, so each local header and its data take
  // 46 bytes; the end record puts the directory 46 bytes too low. Taken for
  // data before the archive, that distance would read each entry at its
  // neighbour's place. The local headers say the offsets are right, so the
  // directory is looked for, and the entries read as stored.
  struct Case {
    const char* what;
    std::vector<std::string> names;
  } cases[] = {
      {"entries of three names", {"e1.txt", "e2.txt", "e3.txt"}},
      {"entries of one name, which agree with any shift", {"ee.txt", "ee.txt", "ee.txt"}},
  };
  const char* contents[] = {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_root.DriveC() / "out");
    ZipBuilder builder;
    Log expected;
    for (std::size_t i = 0; i < 3; ++i) {
      builder.Add({c.names[i], contents[i]});
      expected.push_back("Begin C:\\out\\" + c.names[i]);
      expected.push_back("End C:\\out\\" + c.names[i] + " pass");
    }
    const Bytes archive = builder.CentralOffsetDelta(-46).Build();
    ASSERT_EQ(Find(archive, {'P', 'K', 3, 4}, 2), 92u);
    EXPECT_EQ(Run(archive), expected);
    EXPECT_EQ(zip.BytesBeforeArchive(), 0);
    // Each file holds its own entry's bytes (the last one's, for one name).
    for (std::size_t i = 0; i < 3; ++i) {
      if (std::find(c.names.begin() + static_cast<std::ptrdiff_t>(i) + 1, c.names.end(), c.names[i]) ==
          c.names.end()) {
        EXPECT_EQ(ReadOut(c.names[i]), BytesOf(contents[i])) << c.names[i];
      }
    }
  }
}

TEST_F(UnZipWalkTest, FolderWithoutAModeFromUnix) {
  // A Unix tool that stored no mode, only the DOS folder bit, and no data:
  // the entry is the folder its files go into, not an empty file in their way.
  constexpr std::uint16_t kUnix = 0x031E;
  const Bytes archive = ZipBuilder()
                            .Add(ZipEntry("d").WithAttributes(0x10).WithVersionMadeBy(kUnix))
                            .Add(ZipEntry("d/x.txt", "12345678").WithVersionMadeBy(kUnix))
                            .Build();
  EXPECT_EQ(Run(archive), Extracted({"d\\x.txt"}));
  EXPECT_EQ(ReadOut("d/x.txt"), BytesOf("12345678"));
}

TEST_F(UnZipWalkTest, FolderAndLabelBitsOnEntriesThatAreFiles) {
  // Entries made on Unix whose DOS attributes hold 0xFF (with no mode, or
  // with a folder's), beside folder and label entries of DOS archivers and
  // a DOS entry with data under the folder bit. Without a mode the DOS bits
  // rule as on any other system: with data the entry is a file, without it
  // a folder (e.txt), and a label bit hides no data (VOLDATA).
  constexpr std::uint16_t kUnix = 0x031E;
  constexpr std::uint32_t kFolderMode = 0040755u << 16;
  const Bytes archive = ZipBuilder()
                            .Add(ZipEntry("f.txt", "file").WithAttributes(0xFF).WithVersionMadeBy(kUnix))
                            .Add(ZipEntry("e.txt").WithAttributes(0xFF).WithVersionMadeBy(kUnix))
                            .Add(ZipEntry("unixdir").WithAttributes(kFolderMode | 0x10).WithVersionMadeBy(kUnix))
                            .Add(ZipEntry("docs/u.txt", "under").WithAttributes(0x10))
                            .Add(ZipEntry("docs/").WithAttributes(0x10))
                            .Add(ZipEntry("DATA").WithAttributes(0x10))
                            .Add(ZipEntry("VOLUME").WithAttributes(0x08))
                            .Add(ZipEntry("VOLDATA", "label").WithAttributes(0x08))
                            .Add({"z.txt", "last"})
                            .Build();
  EXPECT_EQ(Run(archive), Extracted({"f.txt", "docs\\u.txt", "VOLDATA", "z.txt"}));
  EXPECT_EQ(ReadOut("f.txt"), BytesOf("file"));
  EXPECT_EQ(ReadOut("VOLDATA"), BytesOf("label"));
  // The folders are made as the folders they are; the label makes nothing.
  for (const char* name : {"e.txt", "unixdir", "DATA"}) {
    EXPECT_TRUE(fs::is_directory(machine_root.DriveC() / "out" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(machine_root.DriveC() / "out" / "VOLUME"));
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
