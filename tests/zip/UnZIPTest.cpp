// Whole extraction runs of TUnZIP over byte-built archives on a fresh
// emulated machine: the events with their arguments and order, the walk's
// ending conditions, damaged archives, dates, attributes and passwords.
#include "archive/zip/UnZIP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/err_msgs.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::BytesOf;
using testing::ZipBuilder;
using testing::ZipEntry;

// Fills the buffer from the index and the seed: seed 3 gives 3 at index 0 and 134 at index 1, and
// the i >> 7 term shifts the bytes again every 128 positions, so a misplaced or missing block
// shows up as a mismatch.
Bytes Pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 7));
  return b;
}

class UnZipRunTest : public win::testing::MachineRootTest {
 protected:
  // Writes the archive to C:\arc.zip, points the component at it and at
  // C:\out\ as target.
  void UseArchive(const Bytes& archive, const std::string& name = "arc.zip") {
    // The default name is arc.zip; other names let the stub test write setup.exe and setup2.exe.
    std::ofstream(machine_root.DriveC() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    zip.SetArchiveFile("C:\\" + name);
    zip.SetExtractDir("C:\\out");
  }
  // Out("") is C:\out itself, which the loops empty with remove_all between cases.
  fs::path Out(const std::string& relative) const { return machine_root.DriveC() / "out" / relative; }
  Bytes ReadOut(const std::string& relative) const {
    std::ifstream in(Out(relative), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Parent folders are made first, so a file can be placed at any depth before a run.
  void WriteOut(const std::string& relative, const std::string& text) {
    fs::create_directories(Out(relative).parent_path());
    std::ofstream(Out(relative), std::ios::binary) << text;
  }

  // Assigns every handler; each appends one line to `log`.
  void Record() {
    zip.OnActivate = [this](TObject*) { log.push_back("Activate"); };
    zip.OnDeactivate = [this](TObject*) { log.push_back("Deactivate"); };
    zip.OnBegin = [this](TObject*, const std::string& FN, std::int32_t RecNum, bool& Extract) {
      log.push_back("Begin " + FN + " " + std::to_string(RecNum));
      // Only names listed in decline_begin are declined, so a test can refuse chosen entries at
      // Begin.
      if (decline_begin.count(FN) != 0) Extract = false;
    };
    zip.OnFileExists = [this](TObject*, const std::string& FN, TDateTime FileDate, bool& Accept) {
      log.push_back("Exists " + FN);
      // The offered date is kept so a test can check it against the entry's stored date.
      file_dates.push_back(FileDate);
      // One answer serves every existing file; false leaves each such file on the disk as it was.
      Accept = accept_existing;
    };
    zip.OnProgress = [this](TObject*, const std::string& FN, std::uint8_t Progress) {
      log.push_back("Progress " + FN + " " + std::to_string(Progress));
      // Cancelling from inside the progress handler is how the cancel test stops a run in the
      // middle of an entry.
      if (cancel_on_progress) zip.SetCancel(true);
    };
    zip.OnEnd = [this](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
    };
    RecordErrors();
    zip.OnElapsedTime = [this](TObject*, float) { log.push_back("ElapsedTime"); };
  }
  void RecordErrors() {
    zip.OnError = [this](TObject*, const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                         std::int32_t ECode) {
      // Every error in these runs must carry "0" as its VolumeID.
      EXPECT_EQ(VolumeID, "0");
      // MsgEx is added in parentheses only when it is not empty, so most expected lines end with
      // the code.
      log.push_back("Error " + FN + " " + std::to_string(ECode) + (MsgEx.empty() ? "" : " (" + MsgEx + ")"));
    };
  }

  TUnZIP zip;
  std::vector<std::string> log;
  std::set<std::string> decline_begin;  // FNs that OnBegin declines
  bool accept_existing = true;
  bool cancel_on_progress = false;
  std::vector<TDateTime> file_dates;
};

TEST_F(UnZipRunTest, WholeRunFiresEventsInOrderAndSkipsFolders) {
  UseArchive(ZipBuilder()
                 .Add({"a.txt", "alpha"})
                 .Add(ZipEntry("docs/").WithAttributes(0x10))
                 .Add(ZipEntry("label").WithAttributes(0x08))
                 .Add({"docs/b.txt", "bravo!"})
                 .Comment("an archive comment of some length")
                 .Build());
  Record();
  zip.Activate();
  // The folder entry docs/ and the label get no events and take no record number, so docs/b.txt is
  // number 2; each small entry reports 100 once, and ElapsedTime comes after the last entry.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Activate", "Begin C:\\out\\a.txt 1", "Progress C:\\out\\a.txt 100", "End C:\\out\\a.txt pass",
                     "Begin C:\\out\\docs\\b.txt 2", "Progress C:\\out\\docs\\b.txt 100",
                     "End C:\\out\\docs\\b.txt pass", "ElapsedTime", "Deactivate"}));
  EXPECT_EQ(ReadOut("a.txt"), BytesOf("alpha"));
  EXPECT_EQ(ReadOut("docs/b.txt"), BytesOf("bravo!"));
  EXPECT_FALSE(fs::exists(Out("label")));
}

TEST_F(UnZipRunTest, DeclinedEntriesTakeNoNumber) {
  WriteOut("b.txt", "old");
  UseArchive(ZipBuilder()
                 .Add({"a.txt", "1"})
                 .Add({"b.txt", "2"})
                 .Add({"c.txt", "3"})
                 .Build());
  Record();
  // Progress and ElapsedTime are removed so the log holds only the lines this test is about.
  zip.OnProgress = nullptr;
  zip.OnElapsedTime = nullptr;
  decline_begin = {"C:\\out\\a.txt"};
  accept_existing = false;
  zip.Activate();
  // a.txt is offered as number 1 and declined; b.txt is found to exist before any Begin and is
  // turned down there, so c.txt is offered as number 1 again.
  EXPECT_EQ(log, (std::vector<std::string>{"Activate", "Begin C:\\out\\a.txt 1", "Exists C:\\out\\b.txt",
                                           "Begin C:\\out\\c.txt 1", "End C:\\out\\c.txt pass", "Deactivate"}));
  EXPECT_FALSE(fs::exists(Out("a.txt")));
  EXPECT_EQ(ReadOut("b.txt"), BytesOf("old"));
  // FileDate is the entry's stored date: 2024-05-05 13:33:20.
  ASSERT_EQ(file_dates.size(), 1u);
  // 13:33:20 is 48800 seconds, and 48800 / 86400 = 0.564815 of a day, the fraction after the whole
  // days.
  EXPECT_NEAR(file_dates[0], 45417.564815, 1e-6);
}

TEST_F(UnZipRunTest, WildcardFreeSpecStopsAfterFirstMatch) {
  UseArchive(ZipBuilder()
                 .Add({"x.txt", "first"})
                 .Add({"X.TXT", "second"})
                 .Add({"y.txt", "other"})
                 .Build());
  Record();
  // "x.Txt" holds no wildcard and matches both x.txt and X.TXT regardless of case, yet only one
  // entry is offered.
  zip.SetFileSpec("x.Txt");
  zip.Activate();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Begin"); }), 1);
  // The file holds "first", so X.TXT was never written over it.
  EXPECT_EQ(ReadOut("x.txt"), BytesOf("first"));
  EXPECT_FALSE(fs::exists(Out("y.txt")));
}

TEST_F(UnZipRunTest, ReadOnlyTargetIsReplacedAndGetsTheArchivesAttributes) {
  WriteOut("r.txt", "old contents");
  // The target is read-only before the run, so replacing it has to get past that flag.
  ASSERT_TRUE(win::SetFileAttributesA("C:\\out\\r.txt", win::FILE_ATTRIBUTE_READONLY));
  UseArchive(ZipBuilder()
                 .Add(ZipEntry("r.txt", "new").WithAttributes(0x21))
                 .Add(ZipEntry("w.txt", "w").WithAttributes(0x20))
                 .Build());
  zip.Activate();
  EXPECT_EQ(ReadOut("r.txt"), BytesOf("new"));
  // 0x21 includes the DOS read-only bit 0x01, so r.txt ends up read-only again, while w.txt's 0x20
  // leaves the bit clear.
  EXPECT_EQ(win::GetFileAttributesA("C:\\out\\r.txt") & win::FILE_ATTRIBUTE_READONLY,
            win::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(win::GetFileAttributesA("C:\\out\\w.txt") & win::FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(UnZipRunTest, SetDateToChoosesStoredOrSystemTime) {
  std::tm stored{};
  stored.tm_year = 2024 - 1900;
  stored.tm_mon = 4;
  stored.tm_mday = 5;
  stored.tm_hour = 13;
  stored.tm_min = 33;
  stored.tm_sec = 20;
  // tm_isdst = -1 lets mktime decide whether daylight time applied on that date, so the stored
  // fields are read as local time.
  stored.tm_isdst = -1;
  const auto stored_time = std::chrono::system_clock::from_time_t(std::mktime(&stored));
  for (TSetDate mode : {TSetDate::sdOrigDate, TSetDate::sdSysDate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove_all(Out(""));
    UseArchive(ZipBuilder().Add({"d.txt", "dated"}).Build());
    zip.SetSetDateTo(mode);
    zip.Activate();
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(Out("d.txt")));
    if (mode == TSetDate::sdOrigDate) {
      // The original date must match to the second; 20 seconds is even, so the two-second steps of
      // DOS times need no rounding here.
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - stored_time).count(), 0);
    } else {
      // With the system date the file takes the run's own time, checked to lie within five minutes
      // of now.
      EXPECT_LT(std::chrono::abs(written - std::chrono::system_clock::now()), std::chrono::minutes(5));
    }
  }
}

TEST_F(UnZipRunTest, CrcFailureGoesToOnEndOrElseToOnError) {
  const Bytes archive = ZipBuilder()
                            .Add(ZipEntry("dir/bad.txt", "data").WithCrc(0x12345678))
                            .Add({"good.txt", "fine"})
                            .Build();
  for (bool with_on_end : {true, false}) {
    SCOPED_TRACE(with_on_end);
    log.clear();
    fs::remove_all(Out(""));
    UseArchive(archive);
    Record();
    zip.OnProgress = nullptr;
    zip.OnElapsedTime = nullptr;
    // OnBegin is removed too, so only End and Error lines can reach the log.
    zip.OnBegin = nullptr;
    if (!with_on_end) zip.OnEnd = nullptr;
    zip.Activate();
    std::vector<std::string> expected = {"Activate"};
    if (with_on_end) {
      expected.insert(expected.end(), {"End C:\\out\\dir\\bad.txt fail", "End C:\\out\\good.txt pass"});
    } else {
      // Without OnEnd the CRC failure moves to OnError; with OnEnd the failing End is its only
      // report, and good.txt passes both ways.
      expected.push_back("Error bad.txt 25151");  // the file-name part only
    }
    expected.push_back("Deactivate");
    EXPECT_EQ(log, expected);
    // The failed file stays on disk as written.
    EXPECT_EQ(ReadOut("dir/bad.txt"), BytesOf("data"));
    EXPECT_EQ(ReadOut("good.txt"), BytesOf("fine"));
  }
}

TEST_F(UnZipRunTest, ArchiveLevelFailures) {
  const Bytes whole = ZipBuilder().Add({"a.txt", "alpha"}).Build();
  struct Case {
    const char* what;
    Bytes archive;
    std::vector<std::string> expected;
  } cases[] = {
      {"cut before the end record", Bytes(whole.begin(), whole.end() - 10),
       {"Error C:\\arc.zip 25108", "ElapsedTime", "Deactivate"}},
      {"no central header anywhere",
       [&] {
         Bytes b = whole;
         // Changes the third byte of every "PK\1\2" central header signature to 9, so no central
         // header can be found anywhere in the file.
         for (std::size_t i = 1; i + 3 < b.size(); ++i)
           if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2) b[i + 2] = 9;
         return b;
       }(),
       {"Error C:\\arc.zip 25238", "ElapsedTime", "Deactivate"}},
      {"not a ZIP", BytesOf("Rar!\x1a\x07\x00 and then some more bytes of no interest"),
       {"Error C:\\arc.zip 25242"}},
  };
  // No case fires OnActivate, since each failure is found before the run starts, and for the bytes
  // that are not a ZIP not even ElapsedTime or Deactivate follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    UseArchive(c.archive);
    Record();
    zip.Activate();
    EXPECT_EQ(log, c.expected);
    EXPECT_FALSE(fs::exists(Out("a.txt")));
  }
  log.clear();
  zip.SetArchiveFile("");
  zip.Activate();
  // An empty archive name is reported with an empty file name, hence the two spaces; Record is not
  // called again, so the handlers from the cases stay in place.
  EXPECT_EQ(log, (std::vector<std::string>{"Error  25243"}));
}

TEST_F(UnZipRunTest, WrongCentralOffsetIsRecoveredByTheScan) {
  const Bytes misplaced = ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.txt", "bravo"}).CentralOffsetDelta(-7).Build();
  // The directory's size is wrong too, so nothing but the scan finds it.
  Bytes sizeless = misplaced;
  // An end record with no comment is 22 bytes long, and its bytes 12 to 15 hold the central
  // directory's size, which this overwrites.
  const std::size_t end_record = sizeless.size() - 22;
  std::fill_n(sizeless.begin() + static_cast<std::ptrdiff_t>(end_record) + 12, 4, 0x77);
  // Both archives must still yield both files even though the recorded offset points 7 bytes away
  // from the directory.
  for (const Bytes& archive : {misplaced, sizeless}) {
    fs::remove_all(Out(""));
    UseArchive(archive);
    zip.Activate();
    EXPECT_EQ(ReadOut("a.txt"), BytesOf("alpha"));
    EXPECT_EQ(ReadOut("b.txt"), BytesOf("bravo"));
  }
}

TEST_F(UnZipRunTest, ZipBehindAnExecutableStub) {
  // A stub of the size one self-extractor uses, found by detection at its
  // fixed offset; the archive's offsets were adjusted to the whole file.
  Bytes stub = Pattern(7612, 3);
  // The stub starts with the MZ signature of an executable; its other bytes come from Pattern.
  stub[0] = 'M';
  stub[1] = 'Z';
  UseArchive(ZipBuilder()
                 .Stub(stub, /*absolute_offsets=*/true)
                 .Add({"a.txt", "alpha"})
                 .Build(),
             "setup.exe");
  // Detection has already run once the archive file is set, so ArcType is known before Activate.
  ASSERT_EQ(zip.ArcType(), TArcType::atZipExe);
  zip.Activate();
  EXPECT_EQ(ReadOut("a.txt"), BytesOf("alpha"));

  // Offsets relative to the archive's own start count from the base that
  // detection records for an archive found through the executable's
  // resources.
  fs::remove_all(Out(""));
  UseArchive(ZipBuilder().Stub(stub).Add({"b.txt", "bravo"}).Build(), "setup2.exe");
  // SfxBaseOffset lives in the shared globals and is set back to 0 afterwards for the tests that
  // follow; EXPECT_EQ does not stop the test, so the reset is reached even when the check fails.
  Gbls().SfxBaseOffset = 7612;
  zip.StartOffset = 7613;
  zip.Activate();
  EXPECT_EQ(ReadOut("b.txt"), BytesOf("bravo"));
  Gbls().SfxBaseOffset = 0;
}

TEST_F(UnZipRunTest, CancelFromProgressFinishesTheStoredEntryAndStops) {
  const Bytes big = Pattern(70000, 1);
  UseArchive(ZipBuilder()
                 .Add({"big.bin", big})
                 .Add({"next.bin", "never"})
                 .Build());
  Record();
  // Every Progress report asks to cancel; big.bin is still written in full, next.bin is never
  // started, and the run still ends with Deactivate.
  cancel_on_progress = true;
  zip.Activate();
  EXPECT_EQ(ReadOut("big.bin"), big);
  EXPECT_FALSE(fs::exists(Out("next.bin")));
  EXPECT_EQ(log.back(), "Deactivate");
}

TEST_F(UnZipRunTest, StoredEntriesReportProgressAtStepMultiples) {
  const Bytes data = Pattern(65536, 2);
  UseArchive(ZipBuilder().Add({"p.bin", data}).Build());
  Record();
  zip.SetProgressNotify(TProgressNotify::TwentyFive);
  zip.Activate();
  EXPECT_EQ(ReadOut("p.bin"), data);
  std::vector<std::string> progress;
  for (const std::string& l : log)
    if (l.starts_with("Progress")) progress.push_back(l);
  // With a step of 25, the 65536 bytes give reports at 50 and 100 only, none at 25 or 75.
  EXPECT_EQ(progress, (std::vector<std::string>{"Progress C:\\out\\p.bin 50", "Progress C:\\out\\p.bin 100"}));
}

TEST_F(UnZipRunTest, DamagedEntriesAreReportedAndTheWalkGoesOn) {
  // A 300-character name; the error below carries only its first 256 characters.
  ZipEntry long_name(std::string(300, 'n'), "long");
  // The local signature differs from the standard local header signature 0x04034B50 in its lowest
  // bit only.
  ZipEntry bad_local = ZipEntry("bad.txt", "x").WithLocalSignature(0x04034B51);
  ZipEntry odd_method = ZipEntry("m96.bin", "zz").WithMethod(96).WithCrc(0x11111111);
  UseArchive(ZipBuilder()
                 .Add(long_name)
                 .Add(bad_local)
                 .Add(odd_method)
                 .Add({"ok.txt", "ok"})
                 .Add(ZipEntry(""))
                 .Add({"after.txt", "unreached"})
                 .Build());
  Record();
  zip.OnProgress = nullptr;
  zip.OnElapsedTime = nullptr;
  zip.OnEnd = nullptr;
  zip.Activate();
  // The long name and bad.txt are reported before any Begin and take no number, so m96.bin is 1
  // and ok.txt 2; after ok.txt the walk stops at the entry with an empty name, and two of the six
  // entries count as not reached.
  EXPECT_EQ(log, (std::vector<std::string>{"Activate", "Error " + std::string(256, 'n') + " 25243",
                                           "Error bad.txt 25248", "Begin C:\\out\\m96.bin 1",
                                           "Error C:\\out\\m96.bin 25301", "Begin C:\\out\\ok.txt 2",
                                           "Error C:\\arc.zip 25108 (2 of 6 entries not reached)", "Deactivate"}));
  // m96.bin is refused before any file is made for it.
  EXPECT_FALSE(fs::exists(Out("m96.bin")));
  EXPECT_EQ(ReadOut("ok.txt"), BytesOf("ok"));
  EXPECT_FALSE(fs::exists(Out("after.txt")));
}

TEST_F(UnZipRunTest, UndecodableEntriesAreRefusedBeforeAnythingTouchesTheirFile) {
  // Each sits on an existing file, and some are encrypted: each is offered
  // and ended as a failure, but none may ask about the file, ask for a
  // password or open the file.
  const struct {
    const char* what;
    ZipEntry entry;
  } cases[] = {
      {"JPEG", ZipEntry("u.bin", "compressed").WithMethod(96)},
      {"WavPack", ZipEntry("u.bin", "compressed").WithMethod(97)},
      {"AES", ZipEntry("u.bin", "salt, check and data").WithMethod(99).WithFlags(1)},
      {"strong encryption", ZipEntry("u.bin", "header and data").WithMethod(8).WithFlags(1 | 0x40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    fs::remove_all(Out(""));
    WriteOut("u.bin", "existing bytes");
    UseArchive(ZipBuilder().Add(c.entry).Add({"next.txt", "next"}).Build());
    Record();
    zip.OnProgress = nullptr;
    zip.OnElapsedTime = nullptr;
    // OnGetPassword is set so that any request for a password would show up as a line in the log.
    zip.OnGetPassword = [this](TObject*, const std::string& FN, std::string&, bool&) {
      log.push_back("GetPassword " + FN);
    };
    zip.Activate();
    // There is no Exists line, although Record's OnFileExists would log one, so the existing u.bin
    // was never asked about; next.txt follows as number 2.
    EXPECT_EQ(log, (std::vector<std::string>{"Activate", "Begin C:\\out\\u.bin 1", "Error C:\\out\\u.bin 25301",
                                             "End C:\\out\\u.bin fail", "Begin C:\\out\\next.txt 2",
                                             "End C:\\out\\next.txt pass", "Deactivate"}));
    EXPECT_EQ(ReadOut("u.bin"), BytesOf("existing bytes"));
  }
}

TEST_F(UnZipRunTest, UncreatableOutputIsReportedWithItsPathAndFailsItsCheck) {
  // The entry holds the same bytes as a.txt, so the CRC register that a.txt
  // left behind would match; an entry that was never decoded must fail all
  // the same, and without a CRC message to hide the cause.
  fs::create_directories(Out("folder.txt"));
  WriteOut("file", "a file where a folder should be");
  const struct {
    const char* what;
    std::string name;
    std::string path;
  } cases[] = {
      {"the target is a folder", "folder.txt", "C:\\out\\folder.txt"},
      {"a name the platform refuses", "b|c.txt", "C:\\out\\b|c.txt"},
      {"a control character", "b\x01.txt", "C:\\out\\b\x01.txt"},
      {"its folder is a file", "file/b.txt", "C:\\out\\file\\b.txt"},
  };
  for (const auto& c : cases) {
    // The archive is rebuilt for each case, with a.txt first so that its CRC is left behind and
    // c.txt last to show that the walk goes on.
    UseArchive(ZipBuilder().Add({"a.txt", "same"}).Add({c.name, "same"}).Add({"c.txt", "next"}).Build());
    for (bool with_on_end : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (with_on_end ? " with OnEnd" : ""));
      log.clear();
      // Only the error recorder and, when asked for, OnEnd are set; OnEnd is cleared first because
      // the previous pass may have set it.
      RecordErrors();
      zip.OnEnd = nullptr;
      if (with_on_end) {
        zip.OnEnd = [this](TObject*, const std::string& FN, bool CRC_PASS) {
          log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
        };
      }
      zip.Activate();
      if (with_on_end) {
        // With OnEnd the failure shows as the Error followed by a failing End, while a.txt and
        // c.txt pass; without OnEnd only the Error remains.
        EXPECT_EQ(log, (std::vector<std::string>{"End C:\\out\\a.txt pass", "Error " + c.path + " 25235",
                                                 "End " + c.path + " fail", "End C:\\out\\c.txt pass"}));
      } else {
        EXPECT_EQ(log, (std::vector<std::string>{"Error " + c.path + " 25235"}));
      }
      // c.txt is written in both passes, after the failed entry.
      EXPECT_EQ(ReadOut("c.txt"), BytesOf("next"));
    }
  }
}

// Write sinks that fail as a full disk does: one writes part of what it was
// given, the other meets the file system's refusal (the I/O error that
// WriteOutput throws).
bool ShortWrite(TZipCommon*, win::HANDLE, const std::uint8_t*, std::int32_t& count) {
  // Halves the count, so 40000 bytes asked for come back as 20000 written, and false marks the
  // write as failed.
  count /= 2;
  return false;
}
bool RefusedWrite(TZipCommon* component, win::HANDLE, const std::uint8_t* buffer, std::int32_t& count) {
  return WriteOutput(component, win::INVALID_HANDLE_VALUE, buffer, count);
}

TEST_F(UnZipRunTest, AFailedWriteIsReportedOnceAndEndsTheEntry) {
  // A stored entry fails in its copy loop, a deflated one (a single stored
  // deflate block) in inflate's own flush, a reduced one when its full
  // window is written, after which its last partial window must not be
  // written again.
  const Bytes plain = Pattern(40000, 5);
  // A deflate stored block: header byte 0x01 sets the final-block bit with block type 0, then the
  // length 40000 (0x9C40) follows as 0x40, 0x9C, and its ones' complement as 0xBF, 0x63, and then
  // the plain bytes.
  Bytes block = {0x01, 40000 & 0xFF, 40000 >> 8, static_cast<std::uint8_t>(~40000 & 0xFF),
                 static_cast<std::uint8_t>((~40000 >> 8) & 0xFF)};
  block.insert(block.end(), plain.begin(), plain.end());
  UseArchive(ZipBuilder()
                 .Add({"big.bin", Pattern(70000, 4)})
                 .Add(ZipEntry("deflated.bin", block).WithMethod(8).WithCrc(testing::Crc32Of(plain)))
                 .Add(ZipEntry("reduced.bin", testing::legacy::ReduceEncoder(1).Encode(plain))
                          .WithMethod(2)
                          .WithUncompressedSize(40000)
                          .WithCrc(testing::Crc32Of(plain)))
                 .Build());
  // WriteSink is shared global state, so the installed sink is saved here and put back after each
  // run.
  const TWriteSink installed = Gbls().WriteSink;
  for (TWriteSink sink : {&ShortWrite, &RefusedWrite}) {
    for (bool with_on_end : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (sink == &ShortWrite ? "short" : "refused") << " " << with_on_end);
      log.clear();
      RecordErrors();
      zip.OnEnd = nullptr;
      if (with_on_end) {
        zip.OnEnd = [this](TObject*, const std::string& FN, bool CRC_PASS) {
          log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
        };
      }
      // Swapped only around Activate, so only the run itself sees the failing sink.
      Gbls().WriteSink = sink;
      zip.Activate();
      Gbls().WriteSink = installed;
      std::vector<std::string> expected;
      // Each of the three entries fails once, in archive order, with the same code, and with no
      // second report for reduced.bin.
      for (const char* path : {"C:\\out\\big.bin", "C:\\out\\deflated.bin", "C:\\out\\reduced.bin"}) {
        expected.push_back("Error " + std::string(path) + " 25136");
        if (with_on_end) expected.push_back("End " + std::string(path) + " fail");
      }
      EXPECT_EQ(log, expected);
    }
  }
}

TEST_F(UnZipRunTest, DataSinkTakesTheBytesAndNothingReachesTheDisk) {
  const Bytes big = Pattern(70000, 3);
  WriteOut("exists.txt", "untouched");
  UseArchive(ZipBuilder()
                 .Add({"dir/big.bin", big})
                 .Add({"exists.txt", "new"})
                 .Add(ZipEntry("bad.txt", "data").WithCrc(0x12345678))
                 .Build());
  Record();
  Bytes received;
  // The sink takes every decoded byte and accepts it by returning true.
  zip.SetDataSink([&](const std::uint8_t* buffer, std::int32_t count) {
    received.insert(received.end(), buffer, buffer + count);
    return true;
  });
  zip.OnProgress = nullptr;
  zip.OnElapsedTime = nullptr;
  zip.Activate();
  // There is no Exists line for exists.txt, since with a sink no file is asked about, and bad.txt
  // ends with a failing End because OnEnd is set.
  EXPECT_EQ(log, (std::vector<std::string>{"Activate", "Begin C:\\out\\dir\\big.bin 1",
                                           "End C:\\out\\dir\\big.bin pass", "Begin C:\\out\\exists.txt 2",
                                           "End C:\\out\\exists.txt pass", "Begin C:\\out\\bad.txt 3",
                                           "End C:\\out\\bad.txt fail", "Deactivate"}));
  Bytes expected = big;
  // The sink gets the entries in order, bad.txt included although its CRC fails: big.bin's 70000
  // bytes, then "new", then "data".
  for (const char* text : {"new", "data"}) expected.insert(expected.end(), text, text + std::strlen(text));
  EXPECT_EQ(received, expected);
  // Neither dir nor bad.txt is made, and exists.txt keeps its old contents.
  EXPECT_FALSE(fs::exists(Out("dir")));
  EXPECT_FALSE(fs::exists(Out("bad.txt")));
  EXPECT_EQ(ReadOut("exists.txt"), BytesOf("untouched"));

  // A sink that refuses fails the entry as a failed file write does.
  log.clear();
  zip.SetDataSink([](const std::uint8_t*, std::int32_t) { return false; });
  // The FileSpec stays set for the rest of the test, so the last run writes only dir/big.bin.
  zip.SetFileSpec("dir/*");
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"Activate", "Begin C:\\out\\dir\\big.bin 1",
                                           "Error C:\\out\\dir\\big.bin 25136",
                                           "End C:\\out\\dir\\big.bin fail", "Deactivate"}));

  // Without a sink the run writes files again.
  zip.SetDataSink(nullptr);
  // Same handlers and FileSpec as before; with the sink cleared, the run makes dir and writes
  // big.bin.
  zip.Activate();
  EXPECT_EQ(ReadOut("dir/big.bin"), big);
}

TEST_F(UnZipRunTest, ExecuteBitsComeOnlyFromArchivesMadeOnUnix) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("Windows files have no execute bits");
  // The upper 16 bits hold a Unix mode, a regular file with permissions 755, and the low bits hold
  // the DOS archive attribute 0x20.
  const std::uint32_t script = (0100755u << 16) | 0x20;
  // 0x0314 has 3, Unix, in its upper byte and 0x0014 has 0, MS-DOS, so dos.sh carries the same
  // mode but gets no execute bit.
  UseArchive(ZipBuilder()
                 .Add(ZipEntry("unix.sh", "#!/bin/sh\n").WithAttributes(script).WithVersionMadeBy(0x0314))
                 .Add(ZipEntry("dos.sh", "#!/bin/sh\n").WithAttributes(script).WithVersionMadeBy(0x0014))
                 .Add(ZipEntry("plain.txt", "text").WithAttributes((0100644u << 16) | 0x20).WithVersionMadeBy(0x0314))
                 .Build());
  zip.Activate();
  const auto executable = [&](const char* name) {
    return (fs::status(Out(name)).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  EXPECT_TRUE(executable("unix.sh"));
  EXPECT_FALSE(executable("dos.sh"));
  // plain.txt comes from Unix too, but its mode 644 has no execute bit.
  EXPECT_FALSE(executable("plain.txt"));
}

// ---------------------------------------------------------------------------
// Encrypted entries
// ---------------------------------------------------------------------------

class UnZipPasswordTest : public UnZipRunTest {
 protected:
  // s1.txt and s2.txt share the key "sesame", s2.txt also sets flag bit 3, and open.txt is not
  // encrypted; only errors and End are recorded.
  void SetUp() override {
    UseArchive(ZipBuilder()
                   .Add(ZipEntry("s1.txt", "first secret").WithKey("sesame"))
                   .Add(ZipEntry("s2.txt", "second secret").WithFlags(8).WithKey("sesame"))
                   .Add({"open.txt", "plain"})
                   .Build());
    RecordErrors();
    zip.OnEnd = [this](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
    };
  }
  void Answer(std::vector<std::string> answers) {
    // The answers are copied into the handler; prompts counts every call, and once the answers run
    // out the call declines by setting TryAgain to false.
    zip.OnGetPassword = [this, answers](TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
      log.push_back("GetPassword " + FN);
      // With {"wrong", "sesame"}, call 0 gives "wrong", call 1 gives "sesame", and a third call
      // would decline.
      if (prompts < answers.size()) {
        Password = answers[prompts];
      } else {
        TryAgain = false;
      }
      ++prompts;
    };
  }
  std::size_t prompts = 0;
};

TEST_F(UnZipPasswordTest, ListFindsThePasswordOnceForAllEntries) {
  zip.SetPasswords({"a", "b", "c", "sesame"});
  Answer({});
  zip.Activate();
  // The list is tried before any prompt, and "sesame", fourth in the list, opens both entries.
  EXPECT_EQ(prompts, 0u);
  EXPECT_EQ(ReadOut("s1.txt"), BytesOf("first secret"));
  EXPECT_EQ(ReadOut("s2.txt"), BytesOf("second secret"));  // flag bit 3: checked against the time
  EXPECT_EQ(ReadOut("open.txt"), BytesOf("plain"));
}

TEST_F(UnZipPasswordTest, AcceptedAnswerIsKeptAtTheFrontOfTheList) {
  zip.SetPasswords({"x"});
  Answer({"wrong", "sesame"});
  zip.Activate();
  // "wrong" fails and is reported once, "sesame" opens s1.txt, and s2.txt then opens without a
  // third prompt.
  EXPECT_EQ(prompts, 2u);
  // The accepted answer goes in front of "x", and "wrong" is not kept.
  EXPECT_EQ(zip.Passwords(), (std::vector<std::string>{"sesame", "x"}));
  EXPECT_EQ(ReadOut("s2.txt"), BytesOf("second secret"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "Error s1.txt 26517"), 1);
}

TEST_F(UnZipPasswordTest, ThreeWrongAnswersOrADeclineEndTheRun) {
  struct Case {
    std::vector<std::string> answers;
    int invalid_reports;
  } cases[] = {{{"1", "2", "3"}, 3}, {{}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    log.clear();
    // prompts is reset and the handler installed again, so each case starts from its first answer.
    prompts = 0;
    Answer(c.answers);
    zip.Activate();
    std::vector<std::string> expected;
    // With no answers the single call declines and raises no invalid-password error, which is why
    // the loop runs at least once; three wrong answers give three prompts, each followed by its
    // error.
    for (std::size_t i = 0; i < std::max<std::size_t>(c.answers.size(), 1); ++i) {
      expected.push_back("GetPassword C:\\out\\s1.txt");
      if (static_cast<int>(i) < c.invalid_reports) expected.push_back("Error s1.txt 26517");
    }
    // Either way one more error and s1.txt's failing End close the run.
    expected.insert(expected.end(), {"Error s1.txt 26522", "End C:\\out\\s1.txt fail"});
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(fs::exists(Out("s1.txt")));
    EXPECT_FALSE(fs::exists(Out("open.txt")));  // the run ended
    EXPECT_EQ(zip.EntriesNotReached(), 2u) << "s2.txt and open.txt";
  }
}

TEST_F(UnZipPasswordTest, WithoutPromptUnopenedEntriesAreSkippedSilently) {
  // With no OnGetPassword and no list, encrypted entries end as failures without any Error, and
  // the walk goes on to open.txt.
  zip.Activate();
  EXPECT_EQ(log, (std::vector<std::string>{"End C:\\out\\s1.txt fail", "End C:\\out\\s2.txt fail",
                                           "End C:\\out\\open.txt pass"}));
  EXPECT_FALSE(fs::exists(Out("s1.txt")));
  EXPECT_EQ(ReadOut("open.txt"), BytesOf("plain"));
  EXPECT_EQ(zip.EntriesNotReached(), 0u);
}

}  // namespace
}  // namespace orv
