// Names as archives made on other systems store them, on their way to a
// Windows disk: a ':' inside a name, names ending in dots and spaces, and
// the folders an archive stores as entries of their own. Whole runs on a
// fresh machine, judged by the events a host sees and by what lands on the
// disk, which must be the same on the emulated machine and on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "platform/Windows.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ZipBuilder;
using testing::ZipEntry;
using Log = std::vector<std::string>;

constexpr std::uint16_t kOldDate = 0x2A43;  // 2001-02-03
constexpr std::uint16_t kOldTime = 0x2083;  // 04:04:06

// Builds an entry with no contents, dated with the fixed stored date and time so a folder's
// last-write time can be compared with StoredTicks(); the default 0x10 is the DOS folder
// attribute, and callers pass other attributes to see what the trailing '/' decides alone.
ZipEntry Folder(const std::string& name, std::uint32_t attributes = 0x10) {
  ZipEntry e(name);
  e.external_attributes = attributes;
  e.mod_date = kOldDate;
  e.mod_time = kOldTime;
  return e;
}

// The last-write time of a file or folder as Windows reports it, and the
// one a stored DOS date and time gives.
std::uint64_t WriteTicks(const std::string& path) {
  win::WIN32_FIND_DATAA data{};
  // Given a path with no wildcard, FindFirstFileA reports the named file or folder itself, so this
  // works for folders as well as for files.
  const win::HANDLE find = win::FindFirstFileA(path.c_str(), &data);
  // A path that cannot be found gives 0.
  if (find == win::INVALID_HANDLE_VALUE) return 0;
  win::FindClose(find);
  // Joins the two 32-bit halves into one count of 100-nanosecond ticks, the form FILETIME holds.
  return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}
std::uint64_t StoredTicks() {
  win::FILETIME local{}, utc{};
  // DosDateTimeToFileTime gives a time on the local clock; converting it to UTC matches what
  // FindFirstFileA reports, so the two results can be compared directly.
  EXPECT_TRUE(win::DosDateTimeToFileTime(kOldDate, kOldTime, &local));
  EXPECT_TRUE(win::LocalFileTimeToFileTime(&local, &utc));
  return (std::uint64_t{utc.dwHighDateTime} << 32) | utc.dwLowDateTime;
}

// A fixture on a fresh emulated machine whose drive C holds both the archive and the output; Run
// and Tree turn one run into a log and a map that the tests compare whole.
class StoredNamesTest : public win::testing::MachineRootTest {
 protected:
  // Runs the component over `archive` (C:\arc.zip into C:\out) and returns
  // what a host hears: Begin, End and Error, with their file names.
  Log Run(const Bytes& archive) { return Run(archive, zip); }
  // Each call writes the archive to C:\arc.zip again and installs fresh handlers on the component
  // it is given, so the per-case components in StoredFoldersFollowTheRunsChoices are wired just
  // like the fixture's own.
  Log Run(const Bytes& archive, TUnZIP& zip) {
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    Log log;
    // Extract is left as it comes, so the host never declines an entry here.
    zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t, bool&) { log.push_back("Begin " + FN); };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
    };
    // Only the name and the code are logged, so message texts never take part in a comparison.
    zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
      log.push_back("Error " + FN + " " + std::to_string(ECode));
    };
    zip.Activate();
    return log;
  }

  // Everything below C:\out: files with their contents, folders as "name/".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    const fs::path out = machine_root.DriveC() / "out";
    // Without C:\out the map is empty, which is what the data-sink case expects when nothing
    // reaches the disk.
    if (!fs::exists(out)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      // generic_u8string puts '/' between parts, so the keys are the same on the emulated machine
      // and on Windows: C:\out\a\b becomes "a/b".
      const std::u8string relative = fs::relative(e.path(), out).generic_u8string();
      std::string name(relative.begin(), relative.end());
      if (e.is_directory()) {
        // A folder's key ends in '/' and holds "", so an empty folder and an empty file never
        // share a key.
        tree[name + "/"] = "";
      } else {
        std::ifstream in(e.path(), std::ios::binary);
        tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return tree;
  }

  TUnZIP zip;
};

// Gives the Begin line and the passing End line for each name under C:\out, in the order given,
// which is the order a clean run reports them.
Log Extracted(std::initializer_list<const char*> names) {
  Log log;
  for (const char* n : names) {
    log.push_back(std::string("Begin C:\\out\\") + n);
    log.push_back(std::string("End C:\\out\\") + n + " pass");
  }
  return log;
}

// A refused file still gets its Begin, then the Error and a failing End; the same code appears
// again below for folders that cannot be made.
Log Refused(const std::string& path) {
  return {"Begin " + path, "Error " + path + " 25235", "End " + path + " fail"};
}

// ---------------------------------------------------------------------------
// A ':' inside a name
// ---------------------------------------------------------------------------

TEST_F(StoredNamesTest, AColonInsideANameIsRefusedWhereItStandsAndMovesNothing) {
  const Log log = Run(ZipBuilder()
                          .Add({"file.txt", "kept"})
                          .Add({"logs/backup 2024-01-01 10:30.log", "first"})
                          .Add({"logs/std::vector.txt", "second"})
                          .Add({"a 10:30.log", "third"})
                          .Add({"b 11:30.log", "fourth"})
                          .Add({"file.txt:name", "into a stream?"})
                          .Add({"at 10:30/x.txt", "fifth"})
                          .Add({"d:/drive.txt", "a drive is dropped"})
                          .Build());
  // file.txt comes first, then the six names holding a colon, each refused in archive order; the
  // "d:" drive part is dropped rather than refused, so drive.txt ends the list.
  Log expected = Extracted({"file.txt"});
  for (const char* name : {"logs\\backup 2024-01-01 10:30.log", "logs\\std::vector.txt", "a 10:30.log",
                           "b 11:30.log", "file.txt:name", "at 10:30\\x.txt"}) {
    const Log refused = Refused(std::string("C:\\out\\") + name);
    expected.insert(expected.end(), refused.begin(), refused.end());
  }
  // "d:/drive.txt" lands directly as C:\out\drive.txt.
  const Log drive = Extracted({"drive.txt"});
  expected.insert(expected.end(), drive.begin(), drive.end());
  EXPECT_EQ(log, expected);
  // Nothing moved to another folder or name, nothing replaced another
  // entry, and no folder was made for a name that was refused.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"file.txt", "kept"}, {"drive.txt", "a drive is dropped"}}));
}

// ---------------------------------------------------------------------------
// Trailing dots and spaces
// ---------------------------------------------------------------------------

TEST_F(StoredNamesTest, NamesEndingInADotAreSelectedAndLoseTheirTrailingDotsAndSpaces) {
  const Log log = Run(ZipBuilder()
                          .Add({"notes.", "n"})
                          .Add({"v1.2.", "v"})
                          .Add({"d/x.", "x"})
                          .Add({"keep.txt", "k"})
                          .Add({"e. /y. ", "y"})
                          .Build());
  // Every part of a path loses its trailing dots and spaces, folder parts included: "v1.2."
  // becomes v1.2 and "e. /y. " becomes e\y, while keep.txt is left as it is.
  EXPECT_EQ(log, Extracted({"notes", "v1.2", "d\\x", "keep.txt", "e\\y"}));
  // The folders d and e exist only because their files need them.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"notes", "n"},
                                                         {"v1.2", "v"},
                                                         {"d/", ""},
                                                         {"d/x", "x"},
                                                         {"keep.txt", "k"},
                                                         {"e/", ""},
                                                         {"e/y", "y"}}));
}

// ---------------------------------------------------------------------------
// Stored folders
// ---------------------------------------------------------------------------

TEST_F(StoredNamesTest, StoredFoldersAreMadeWithoutEventsAndDatedAfterTheirFiles) {
  const Log log = Run(ZipBuilder()
                          .Add(Folder("logs/"))
                          .Add(Folder("empty/", 0x20))  // no folder attribute: the name says it
                          .Add(Folder("a/b/"))
                          .Add({"a/b/f.txt", "inside"})
                          .Add(Folder("c. /"))
                          .Add(Folder("./"))           // the extraction folder itself
                          .Add(Folder("label", 0x08))  // a volume label
                          .Build());
  // Only the one file gets events; every folder entry, and the label too, is handled without a
  // Begin or an End.
  EXPECT_EQ(log, Extracted({"a\\b\\f.txt"}));
  // "empty/" is made because of its trailing '/' despite its 0x20 attribute, "c. /" becomes c,
  // "./" adds nothing to C:\out itself, and the label makes nothing at all.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"logs/", ""},
                                                         {"empty/", ""},
                                                         {"a/", ""},
                                                         {"a/b/", ""},
                                                         {"a/b/f.txt", "inside"},
                                                         {"c/", ""}}));
  // Stored folders carry the stored time; a/b keeps it although f.txt was written inside it
  // afterwards, so folder dates are set only after the files are written.
  const std::uint64_t stored = StoredTicks();
  EXPECT_EQ(WriteTicks("C:\\out\\logs"), stored);
  EXPECT_EQ(WriteTicks("C:\\out\\a\\b"), stored) << "dated before its file was written";
  EXPECT_EQ(WriteTicks("C:\\out\\c"), stored);
  // The folder a comes only from the path of a/b, and C:\out is the extraction folder; neither
  // takes the stored time, not even with "./" stored.
  EXPECT_NE(WriteTicks("C:\\out\\a"), stored) << "a folder made for a file keeps its own time";
  EXPECT_NE(WriteTicks("C:\\out"), stored);
}

TEST_F(StoredNamesTest, StoredFoldersFollowTheRunsChoices) {
  const Bytes archive = ZipBuilder().Add(Folder("logs/")).Add(Folder("docs/")).Add({"docs/a.txt", "a"}).Build();
  // Each case changes one setting: with stored folders ignored the file lands at the top of C:\out
  // with its folder dropped; with "*.txt" only docs is made, and only for its file; a data sink
  // leaves C:\out missing; the host's filter answers true only for the entry name "docs\\", so
  // docs is made and logs is not.
  struct Case {
    const char* what;
    std::function<void(TUnZIP&)> set;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"stored folders ignored", [](TUnZIP& z) { z.SetUseStoredDirs(false); }, {{"a.txt", "a"}}},
      {"a FileSpec the folder does not match", [](TUnZIP& z) { z.SetFileSpec("*.txt"); },
       {{"docs/", ""}, {"docs/a.txt", "a"}}},
      {"a data sink: nothing on the disk",
       [](TUnZIP& z) { z.SetDataSink([](const std::uint8_t*, std::int32_t) { return true; }); }, {}},
      {"the host's filter",
       [](TUnZIP& z) { z.SetFolderFilter([&z] { return z.EntryNameAnsi() == "docs\\"; }); },
       {{"docs/", ""}, {"docs/a.txt", "a"}}},
  };
  // Each case gets a fresh component and an emptied C:\out, so no setting and no folder carries
  // over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(machine_root.DriveC() / "out");
    TUnZIP fresh;
    c.set(fresh);
    Run(archive, fresh);
    EXPECT_EQ(Tree(), c.tree);
  }

  // With the system's time, a stored folder keeps the time it was made.
  fs::remove_all(machine_root.DriveC() / "out");
  // This run uses the fixture's own component, which none of the cases touched.
  zip.SetSetDateTo(TSetDate::sdSysDate);
  Run(archive);
  EXPECT_TRUE(fs::is_directory(machine_root.DriveC() / "out" / "logs"));
  // The folder is still made, but its time is not the stored one.
  EXPECT_NE(WriteTicks("C:\\out\\logs"), StoredTicks());
}

TEST_F(StoredNamesTest, AFolderThatCannotBeMadeIsReportedAndTheWalkGoesOn) {
  // A plain file named blocker stands where the stored folder blocker/ would be made.
  fs::create_directories(machine_root.DriveC() / "out");
  std::ofstream(machine_root.DriveC() / "out" / "blocker") << "a file where the folder goes";
  fs::create_directories(machine_root.DriveC() / "elsewhere");
  // Making a directory link can fail where links are not allowed; the error is kept so that the
  // expected log lists the away folder only when the link exists.
  std::error_code no_links;
  fs::create_directory_symlink(machine_root.DriveC() / "elsewhere", machine_root.DriveC() / "out" / "away",
                               no_links);
  // Taken before the run, so any date set through the away link shows up below.
  const std::uint64_t elsewhere = WriteTicks("C:\\elsewhere");
  const Log log = Run(ZipBuilder()
                          .Add(Folder("blocker/"))
                          .Add(Folder("at 10:30/"))
                          .Add(Folder("away/"))
                          .Add({"z.txt", "z"})
                          .Build());
  // A folder that cannot be made is reported by an Error alone, with no Begin or End, and the walk
  // goes on to z.txt.
  Log expected = {"Error C:\\out\\blocker 25235", "Error C:\\out\\at 10:30 25235"};
  if (!no_links) expected.push_back("Error C:\\out\\away 25235");
  const Log z = Extracted({"z.txt"});
  expected.insert(expected.end(), z.begin(), z.end());
  EXPECT_EQ(log, expected);
  // The refused folder name must leave no folder named after the part before its ':'.
  EXPECT_FALSE(fs::exists(machine_root.DriveC() / "out" / "at 10"));
  EXPECT_EQ(WriteTicks("C:\\elsewhere"), elsewhere) << "a folder outside was dated through a link";
}

}  // namespace
}  // namespace orv
