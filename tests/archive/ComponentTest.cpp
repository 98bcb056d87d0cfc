// The component classes: construction defaults, each setter's side effects,
// the attribute set, the stopwatch, DOS dates, Cancel's message pump and
// Activate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "archive/NamesAndPaths.h"
#include "archive/err_msgs.h"
#include "tests/archive/FrameTestSupport.h"

namespace orv::testing {
namespace {

using ::testing::ElementsAre;

TEST(ComponentDefaults, AreThoseOfACodeCreatedComponent) {
  Gbls() = OrvGlobals{};
  FrameComponent c;
  EXPECT_EQ(c.FileSpec(), "*.*");
  EXPECT_EQ(c.ZipCmntBufSize(), 0);
  EXPECT_EQ(c.ProgressNotify(), TProgressNotify::Ten);
  EXPECT_EQ(c.SetDateTo(), TSetDate::sdOrigDate);
  EXPECT_TRUE(c.UseStoredDirs());
  EXPECT_EQ(c.ArcType(), TArcType::atNA);
  EXPECT_EQ(c.CpuType(), TCpuType::cptAuto);
  EXPECT_FALSE(c.Cancel());
  EXPECT_EQ(c.ExtractDir(), "");
  EXPECT_EQ(c.ArchiveFile(), "");
  EXPECT_TRUE(c.Passwords().empty());
  EXPECT_FALSE(c.OnError || c.OnBegin || c.OnProgress || c.OnFileExists || c.OnEnd || c.OnGetPassword ||
               c.OnActivate || c.OnDeactivate || c.OnElapsedTime);
  EXPECT_EQ(c.FileAttr().Attributes(), 33);
  EXPECT_FALSE(c.About().empty());
  // The constructor installs the write sink for itself.
  EXPECT_EQ(Gbls().WriteComponent, &c);
  EXPECT_EQ(Gbls().WriteSink, &WriteOutput);
}

TEST(ComponentDefaults, DestroyedComponentLeavesNoUnitWidePointer) {
  Gbls() = OrvGlobals{};
  {
    FrameComponent c;
    c.Activate();
    EXPECT_EQ(Gbls().RunningComponent, &c);
  }
  EXPECT_EQ(Gbls().RunningComponent, nullptr);
  EXPECT_EQ(Gbls().WriteComponent, nullptr);
}

TEST(ComponentSetters, ZipCmntBufSizeIsClamped) {
  struct Case {
    std::int32_t given, stored;
  };
  const Case cases[] = {{100, 2000}, {1999, 2000}, {2000, 2000}, {5000, 5000},
                        {32767, 32767}, {32768, 32767}, {-1, 2000}, {0, 2000}};
  FrameComponent c;
  for (const Case& k : cases) {
    c.SetZipCmntBufSize(k.given);
    EXPECT_EQ(c.ZipCmntBufSize(), k.stored) << k.given;
  }
}

class ComponentSetterFiles : public FrameTest {};

TEST_F(ComponentSetterFiles, FileSpecAndExtractDirNormalise) {
  struct Case {
    const char* property;
    const char* archive_file;  // assigned first when not null
    const char* given;
    const char* stored;
  };
  const Case cases[] = {
      {"FileSpec", nullptr, "", "*.*"},
      {"FileSpec", nullptr, "a/b/*.txt", "a\\b\\*.txt"},
      {"FileSpec", nullptr, "readme.txt", "readme.txt"},
      {"ExtractDir", nullptr, "c:/out", "c:\\out\\"},
      {"ExtractDir", nullptr, "c:\\out\\", "c:\\out\\"},
      {"ExtractDir", nullptr, "out", "out\\"},
      {"ExtractDir", "C:\\x\\setup.zip", "", "C:\\x\\"},
      {"ExtractDir", "C:/x/setup.zip", "", "C:\\x\\"},
      {"ExtractDir", nullptr, "", ""},
  };
  for (const Case& k : cases) {
    FrameComponent c;  // assigning the archive detects it (and finds no file)
    if (k.archive_file) c.SetArchiveFile(k.archive_file);
    if (std::string(k.property) == "FileSpec") {
      c.SetFileSpec(k.given);
      EXPECT_EQ(c.FileSpec(), k.stored) << k.given;
    } else {
      c.SetExtractDir(k.given);
      EXPECT_EQ(c.ExtractDir(), k.stored) << k.given;
    }
  }
}

TEST(ComponentSetters, SetDateToTravelsToTheUnitWideCopy) {
  FrameComponent a, b;
  a.SetSetDateTo(TSetDate::sdSysDate);
  EXPECT_EQ(Gbls().SetDateTo, TSetDate::sdSysDate);
  // Reading another component's property copies its value over.
  EXPECT_EQ(b.SetDateTo(), TSetDate::sdOrigDate);
  EXPECT_EQ(Gbls().SetDateTo, TSetDate::sdOrigDate);
}

TEST(ComponentSetters, PasswordsAreCopiedIntoTheOwnedList) {
  FrameComponent c;
  const std::vector<std::string>* owned = &c.Passwords();
  c.SetPasswords({"one", "two"});
  EXPECT_EQ(&c.Passwords(), owned);
  EXPECT_THAT(c.Passwords(), ElementsAre("one", "two"));
}

TEST(ComponentSetters, AboutIgnoresWrites) {
  FrameComponent c;
  const std::string about = c.About();
  c.SetAbout("something else");
  EXPECT_EQ(c.About(), about);
}

class ArchiveFileSetter : public FrameTest {};

TEST_F(ArchiveFileSetter, EmptyValueGivesNaAndForgetsTheRunningComponent) {
  FrameComponent c;
  c.SetArchiveFile(WriteC("a.zip", {'P', 'K', 3, 4, 0, 0}));
  ASSERT_EQ(c.ArcType(), TArcType::atZIP);
  c.Activate();
  c.SetArchiveFile("");
  EXPECT_EQ(c.ArchiveFile(), "");
  EXPECT_EQ(c.ArcType(), TArcType::atNA);
  EXPECT_EQ(Gbls().RunningComponent, nullptr);
}

TEST_F(ArchiveFileSetter, StoresBackslashesAndResetsTheWalkStart) {
  FrameComponent c;
  WriteC("dir/a.zip", {'P', 'K', 3, 4, 0, 0});
  c.DirStart = 500;
  c.RecNum = 7;
  c.SetArchiveFile("C:/dir/a.zip");
  EXPECT_EQ(c.ArchiveFile(), "C:\\dir\\a.zip");
  EXPECT_EQ(c.DirStart, 1);
  EXPECT_EQ(c.RecNum, 0);
  EXPECT_EQ(c.ArcType(), TArcType::atZIP);
}

TEST_F(ArchiveFileSetter, ArcTypeSetterDiscardsItsValueAndRedetects) {
  FrameComponent c;
  c.SetArchiveFile(WriteC("a.bin", {'P', 'K', 3, 4, 0, 0}));
  c.SetArcType(TArcType::atRAR);
  EXPECT_EQ(c.ArcType(), TArcType::atZIP);
  WriteC("a.bin", {'R', 'a', 'r', '!', 0x1A, 7});
  c.SetArcType(TArcType::atZIP);
  EXPECT_EQ(c.ArcType(), TArcType::atRAR);
}

TEST(TkelFileAttr, FlagsAndMaskMoveTogether) {
  TkelFileAttr a;
  EXPECT_TRUE(a.ftArchive());
  EXPECT_TRUE(a.ftReadOnly());
  EXPECT_FALSE(a.ftHidden() || a.ftSysFile() || a.ftVolumeID() || a.ftDirectory());
  EXPECT_EQ(a.Attributes(), 33);

  struct Step {
    void (TkelFileAttr::*set)(bool);
    bool value;
    std::int32_t mask;
  };
  const Step steps[] = {
      {&TkelFileAttr::SetftHidden, true, 35},    {&TkelFileAttr::SetftHidden, true, 35},
      {&TkelFileAttr::SetftHidden, false, 33},   {&TkelFileAttr::SetftHidden, false, 33},
      {&TkelFileAttr::SetftSysFile, true, 37},   {&TkelFileAttr::SetftVolumeID, true, 45},
      {&TkelFileAttr::SetftArchive, false, 13},  {&TkelFileAttr::SetftReadOnly, false, 12},
      {&TkelFileAttr::SetftDirectory, true, 12},  // the directory flag has no bit
  };
  for (const Step& s : steps) {
    (a.*s.set)(s.value);
    EXPECT_EQ(a.Attributes(), s.mask);
  }
  EXPECT_TRUE(a.ftDirectory());

  a.LoadFromMask(0x3F);
  EXPECT_TRUE(a.ftArchive() && a.ftHidden() && a.ftReadOnly() && a.ftSysFile() && a.ftVolumeID() &&
              a.ftDirectory());
  TkelFileAttr b;
  b.Assign(a);
  EXPECT_TRUE(b.ftHidden() && b.ftSysFile() && b.ftVolumeID() && b.ftDirectory());
  EXPECT_EQ(b.Attributes(), 47);  // every bit but the directory's
}

TEST(TkelTimer, ReportsSecondsBetweenStartAndStop) {
  TkelTimer t;
  t.Start();
  EXPECT_EQ(t.Elapsed, 0.0f);
  t.StartTicks -= 1500;  // as if started 1500 ms earlier (wrapping like the counter)
  t.Stop();
  EXPECT_NEAR(t.Elapsed, 1.5, 0.25);
}

TEST(DosDateToDateTime, ConvertsValidValuesAndFallsBackTo1980) {
  struct Case {
    std::uint16_t date, time;
    double expected;
  };
  const double k1980 = 29221.0;
  const Case cases[] = {
      {0, 0, k1980},
      {0x0021, 0, k1980},                                      // 1980-01-01 00:00:00
      {0x58A5, 0x6C2A, 45417 + (13 * 3600 + 33 * 60 + 20) / 86400.0},  // 2024-05-05 13:33:20
      {0x585D, 0, 45351},                                      // 2024-02-29
      {0xFF9F, 0xBF7D, 75971 + (23 * 3600 + 59 * 60 + 58) / 86400.0},  // 2107-12-31 23:59:58
      {(2023 - 1980) << 9 | 2 << 5 | 29, 0, k1980},            // 2023-02-29 does not exist
      {0x58A5 & ~0x1E0, 0, k1980},                             // month 0
      {0x58A5 | 0x1E0, 0, k1980},                              // month 15
      {0x58A0, 0, k1980},                                      // day 0
      {0x58A5, 24 << 11, k1980},                               // hour 24
      {0x58A5, 60 << 5, k1980},                                // minute 60
      {0x58A5, 30, k1980},                                     // second 60
  };
  FrameComponent c;
  for (const Case& k : cases) {
    std::int32_t packed = static_cast<std::int32_t>(static_cast<std::uint32_t>(k.date) << 16 | k.time);
    EXPECT_NEAR(c.DosDateToDateTime(packed), k.expected, 1e-9) << std::hex << k.date << " " << k.time;
  }
}

TEST(Cancel, WritingItLetsPendingMessagesRun) {
  FrameComponent c;
  std::vector<bool> seen;
  SetProcessMessagesHook([&] { seen.push_back(c.Cancel()); });
  c.SetCancel(true);
  c.SetCancel(false);
  SetProcessMessagesHook(nullptr);
  c.SetCancel(true);  // no hook: nothing to run
  EXPECT_THAT(seen, ElementsAre(true, false));
  EXPECT_TRUE(c.Cancel());
}

TEST(Activate, RecordsTheRunningComponentAndNormalisesCpuType) {
  struct Case {
    TCpuType given, after;
  };
  const Case cases[] = {{TCpuType::cpt80486, TCpuType::cptAuto},
                        {TCpuType::cpt80386, TCpuType::cpt80386},
                        {TCpuType::cpt80286, TCpuType::cpt80286},
                        {TCpuType::cptAuto, TCpuType::cptAuto}};
  for (const Case& k : cases) {
    Gbls() = OrvGlobals{};
    FrameComponent c;
    bool ran = false;
    c.run = [&] {
      ran = true;
      EXPECT_EQ(Gbls().RunningComponent, &c);
      EXPECT_EQ(Gbls().OutputTarget, TOutputTarget::otFile);
    };
    c.SetCpuType(k.given);
    c.Activate();
    EXPECT_TRUE(ran);
    EXPECT_EQ(c.CpuType(), k.after);
  }
}

TEST(Activate, LetsNoExceptionOut) {
  FrameComponent c;
  c.run = [] { throw std::runtime_error("from the run"); };
  EXPECT_NO_THROW(c.Activate());
  c.run = [] { throw E_RAISE(msg::kBadBlock); };
  EXPECT_NO_THROW(c.Activate());
  c.run = [] { throw 42; };
  EXPECT_NO_THROW(c.Activate());
}

}  // namespace
}  // namespace orv::testing
