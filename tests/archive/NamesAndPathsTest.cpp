// Names and paths: the output-name rule (with hostile stored names), the
// wildcard match, the drive prompt and the file routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/NamesAndPaths.h"
#include "archive/err_msgs.h"
#include "tests/archive/FrameTestSupport.h"
#include "tests/support/BackEnd.h"

namespace orv::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

TEST(NameConversion, SlashesBackslashesAndOemNames) {
  EXPECT_EQ(SlashToBackslash("a/b\\c/"), "a\\b\\c\\");
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("c:\\out"), "c:\\out\\");
  EXPECT_EQ(AddBackslash("c:\\out\\"), "c:\\out\\");
  EXPECT_EQ(OemToAnsiName(""), "");
  win::testing::TempMachineRoot root;  // code page 437
  EXPECT_EQ(OemToAnsiName("f\x81r/docs.txt"), "f\xC3\xBCr\\docs.txt");  // 0x81 is u-umlaut
}

class OutputName : public FrameTest {};

TEST_F(OutputName, FollowsTheRuleAndNeverLeavesExtractDir) {
  struct Case {
    const char* extract_dir;
    bool stored_dirs;
    const char* stored;
    const char* expected;
    bool rejected;
  };
  const Case cases[] = {
      {"c:\\out", true, "docs/readme.txt", "c:\\out\\docs\\readme.txt", false},
      {"c:\\out", false, "docs/readme.txt", "c:\\out\\readme.txt", false},
      {"c:\\out", true, "d:\\x\\y.txt", "c:\\out\\x\\y.txt", false},
      {"c:\\out", true, "d:y.txt", "c:\\out\\y.txt", false},
      {"c:\\out", true, "\\x\\y.txt", "c:\\out\\x\\y.txt", false},
      {"out", true, "x.txt", "\\out\\x.txt", false},  // relative: from the drive's root
      {"c:\\out", true, "a//b.txt", "c:\\out\\a\\b.txt", false},
      // Hostile names: "." and ".." components are dropped.
      {"c:\\out", true, "..\\..\\x", "c:\\out\\x", false},
      {"c:\\out", true, "a/../../x", "c:\\out\\a\\x", false},
      {"c:\\out", true, "C:..\\x", "c:\\out\\x", false},
      {"c:\\out", true, "./a/./b", "c:\\out\\a\\b", false},
      {"c:\\out", true, "a/.../. ./b", "c:\\out\\a\\b", false},
      {"c:\\out", true, "/../x", "c:\\out\\x", false},
      {"c:\\out", false, "../../x", "c:\\out\\x", false},
      // Names without a file to make: rejected, with a name no file can have.
      {"c:\\out", true, "..", "c:\\out\\", true},
      {"c:\\out", true, "a/..", "c:\\out\\a\\", true},
      {"c:\\out", true, "../..", "c:\\out\\", true},
      {"c:\\out", true, "dir/", "c:\\out\\dir\\", true},
      {"c:\\out", false, "x/..", "c:\\out\\", true},
      {"c:\\out", true, "C:..", "c:\\out\\", true},
      // Only a letter and ':' at the start are a drive; any other ':' is part
      // of the name, for the file routines to refuse, and moves nothing.
      {"c:\\out", true, "logs/backup 2024-01-01 10:30.log", "c:\\out\\logs\\backup 2024-01-01 10:30.log", false},
      {"c:\\out", true, "logs/std::vector.txt", "c:\\out\\logs\\std::vector.txt", false},
      {"c:\\out", true, "file.txt:name", "c:\\out\\file.txt:name", false},
      {"c:\\out", true, "1:x.txt", "c:\\out\\1:x.txt", false},
      {"c:\\out", true, "at 10:30/x.txt", "c:\\out\\at 10:30\\x.txt", false},
      {"c:\\out", true, "d:/x:y/z.txt", "c:\\out\\x:y\\z.txt", false},
      {"c:\\out", false, "d:x:y.txt", "c:\\out\\x:y.txt", false},
      // Names lose their trailing dots and spaces, as Windows creates them.
      {"c:\\out", true, "notes.", "c:\\out\\notes", false},
      {"c:\\out", true, "v1.2.", "c:\\out\\v1.2", false},
      {"c:\\out", true, "d./x. . ", "c:\\out\\d\\x", false},
      {"c:\\out", true, "a /.b", "c:\\out\\a\\.b", false},
      {"c:\\out", true, "d.../", "c:\\out\\d\\", true},
  };
  for (const Case& k : cases) {
    FrameComponent c;
    c.SetExtractDir(k.extract_dir);
    c.SetUseStoredDirs(k.stored_dirs);
    c.BuildOutputName(k.stored);
    EXPECT_EQ(c.CurrentFileName, k.expected) << k.stored;
    EXPECT_EQ(c.NameRejected, k.rejected) << k.stored;
  }
}

TEST_F(OutputName, EmptyNameClearsAndExtractDirFallsBack) {
  FrameComponent c;
  c.CurrentFileName = "left over";
  c.BuildOutputName("");
  EXPECT_EQ(c.CurrentFileName, "");
  EXPECT_EQ(c.ExtractDir(), "");  // an empty name touches nothing else

  // Without ExtractDir: the archive's folder (an unreachable drive, so the
  // detection prompt is answered with Cancel).
  c.SetArchiveFile("e:\\setup\\data.zip");
  c.BuildOutputName("x.txt");
  EXPECT_EQ(c.CurrentFileName, "e:\\setup\\x.txt");
  EXPECT_EQ(c.ExtractDir(), "e:\\setup\\");

  // Without either: the current directory.
  FrameComponent d;
  char cwd[win::MAX_PATH + 1] = {};
  win::GetCurrentDirectoryA(win::MAX_PATH, cwd);
  d.BuildOutputName("x.txt");
  EXPECT_EQ(d.ExtractDir(), AddBackslash(cwd));
  EXPECT_EQ(d.CurrentFileName, AddBackslash(cwd) + "x.txt");
}

TEST(NameParts, AColonSeparatesOnlyADrive) {
  EXPECT_EQ(ExtractFileName("C:\\out\\a 10:30.log"), "a 10:30.log");
  EXPECT_EQ(ExtractFilePath("C:\\out\\a 10:30.log"), "C:\\out\\");
  EXPECT_EQ(ExtractFileExt("C:\\out\\x.y\\a:b"), "");
  EXPECT_EQ(ExtractFileExt("C:\\out\\a:b.txt"), ".txt");
  EXPECT_EQ(ExtractFileName("c:name.txt"), "name.txt");
  EXPECT_EQ(ExtractFilePath("c:name.txt"), "c:");
  EXPECT_EQ(ExtractFileName("std::vector"), "std::vector");
  EXPECT_EQ(OutputFolderOf("C:\\out"), "C:\\out\\");
  EXPECT_EQ(OutputFolderOf("out:1\\"), "\\out:1\\");
}

TEST(MatchesSpec, SinglePatternOverTheWholePath) {
  struct Case {
    const char* name;
    const char* spec;
    bool matches;
  };
  const Case cases[] = {
      {"readme", "*.*", true},
      {"docs\\readme.txt", "*.*", true},
      {"a.b.txt", "*.txt", true},
      {"docs\\a.TXT", "*.txt", true},
      {"a.txt.bak", "*.txt", false},
      {"README.TXT", "readme.txt", true},
      {"docs\\readme.txt", "readme.txt", false},
      {"docs/readme.txt", "docs\\readme.txt", true},
      {"abc", "a?c", true},
      {"a\\c", "a?c", true},
      {"ac", "a?c", false},
      {"abcd", "a?c", false},
      {"readme", "readme.*", true},
      {"abc.", "abc", true},
      {"abc", "abc.", true},
      // A trailing dot is dropped first: the name has no extension then.
      {"notes.", "*.*", true},
      {"d\\x.", "*.*", true},
      {"v1.2.", "*.*", true},
      {"notes.", "*.txt", false},
      {"notes.", "notes", true},
      {"", "*", true},
      {"", "**", true},
      {"", "a", false},
      {"", "?", false},
      {"", "", false},
      {"a*", "abcdef", true},  // a star in the name matches too
      {"x.txt", "", false},
      {"docs\\sub\\a.txt", "docs\\*\\a.txt", true},
      {"docs\\a.txt", "docs\\*\\a.txt", false},
      {"setup.exe", "*.ex?", true},
      // '?' is one character, however many bytes it takes.
      {"a\xC3\xBC" "c", "a?c", true},              // 2 bytes
      {"a\xE2\x82\xAC" "c", "a?c", true},          // 3 bytes
      {"a\xF0\x9F\x98\x80" "c", "a?c", true},      // 4 bytes
      {"a\xC3\xBC" "c", "a??c", false},
      {"a\xFF" "c", "a?c", true},                  // a stray byte is one character
      {"\xC3\xA4" "bc", "\xC3\x84" "BC", false},   // only ASCII letters fold
      {"\xC3\xBC" ".txt", "?.TXT", true},
  };
  for (const Case& k : cases) EXPECT_EQ(MatchesSpec(k.name, k.spec), k.matches) << k.name << " ~ " << k.spec;
}

TEST(MatchesSpec, NamesFullOfStarsDoNotExplode) {
  // Both sides try every split at every star; this would take ages without
  // remembering the pairs already tried.
  std::string name, spec;
  for (int i = 0; i < 60; ++i) name += "*a";
  for (int i = 0; i < 12; ++i) spec += "*a";
  EXPECT_TRUE(MatchesSpec(name + "b", spec + "*b"));
  EXPECT_FALSE(MatchesSpec(name + "b", spec + "*c"));
  EXPECT_FALSE(MatchesSpec(std::string(200, 'a') + "b", spec + "c"));
}

TEST(HasWildcards, StarsAndQuestionMarks) {
  EXPECT_TRUE(HasWildcards("*.*"));
  EXPECT_TRUE(HasWildcards("a?c"));
  EXPECT_FALSE(HasWildcards("docs\\readme.txt"));
  EXPECT_FALSE(HasWildcards(""));
}

class DriveCheck : public FrameTest {};

TEST_F(DriveCheck, PathsWithoutADriveAndReachableDrivesPassSilently) {
  for (const char* path : {"", "x", "C:", "\\dir\\x", "dir\\x", "C:\\Windows", "c:x"})
    EXPECT_TRUE(DriveAccessible(path)) << path;
  EXPECT_TRUE(prompts.empty());
}

TEST_F(DriveCheck, UnreachableDriveAsksUntilCancelled) {
  SetApplicationTitle("Velmora Setup");
  answers = {win::IDRETRY, win::IDCANCEL};
  EXPECT_FALSE(DriveAccessible("q:\\data.res"));
  ASSERT_EQ(prompts.size(), 2u);
  for (const Prompt& p : prompts) {
    EXPECT_THAT(p.text, StartsWith("Q:\\ is not accessible.\r\n\r\n"));
    EXPECT_GT(p.text.size(), std::string("Q:\\ is not accessible.\r\n\r\n").size());  // the system's text
    EXPECT_EQ(p.caption, "Velmora Setup");
    EXPECT_EQ(p.type, win::MB_RETRYCANCEL | win::MB_ICONSTOP);
  }
}

TEST_F(DriveCheck, RetrySucceedsOnceTheDriveAnswers) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the prompt maps the drive in the machine root's dosdevices folder");
  // The user "inserts the disk": the prompt maps drive Q: and answers Retry.
  std::filesystem::create_directories(root.Path() / "media");
  win::SetMessageBoxHandler([&](win::HWND, std::string_view text, std::string_view, win::UINT) {
    prompts.push_back({std::string(text), "", 0});
    std::filesystem::create_directory_symlink(root.Path() / "media", root.Path() / "dosdevices" / "q:");
    return win::IDRETRY;
  });
  EXPECT_TRUE(DriveAccessible("Q:\\data.res"));
  EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(DriveCheck, CaptionDefaultsToTheProgramName) {
  DriveAccessible("q:\\x");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].caption, "vr_archive_tests");
}

class FileRoutines : public FrameTest {};

TEST_F(FileRoutines, CreateOutputFileMakesFoldersAndTruncates) {
  win::HANDLE h;
  ASSERT_TRUE(CreateOutputFile(h, "C:\\out\\a\\b\\f.txt", "C:\\out"));
  std::int32_t count = 5;
  EXPECT_TRUE(WriteOutput(nullptr, h, reinterpret_cast<const std::uint8_t*>("hello"), count));
  EXPECT_EQ(count, 5);
  win::CloseHandle(h);
  EXPECT_EQ(ReadC("out/a/b/f.txt"), BytesOf("hello"));
  EXPECT_TRUE(FileExistsOnDisk("C:\\out\\a\\b\\f.txt"));
  EXPECT_TRUE(FileExistsOnDisk("c:\\OUT\\A\\b\\F.TXT"));
  EXPECT_FALSE(FileExistsOnDisk("C:\\out\\a\\b\\g.txt"));

  // A read-only file from an earlier run is made writable and rewritten.
  ASSERT_TRUE(win::SetFileAttributesA("C:\\out\\a\\b\\f.txt", win::FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateOutputFile(h, "C:\\out\\a\\b\\f.txt", "C:\\out"));
  count = 2;
  EXPECT_TRUE(WriteOutput(nullptr, h, reinterpret_cast<const std::uint8_t*>("hi"), count));
  win::CloseHandle(h);
  EXPECT_EQ(ReadC("out/a/b/f.txt"), BytesOf("hi"));
  EXPECT_TRUE(prompts.empty());
}

TEST_F(FileRoutines, FailuresGiveFalse) {
  win::HANDLE h;
  answers = {win::IDCANCEL};
  EXPECT_FALSE(CreateOutputFile(h, "Q:\\out\\f.txt", "Q:\\out"));  // unreachable drive, Cancel
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
  WriteC("blocker", BytesOf("a file where a folder should be"));
  EXPECT_FALSE(CreateOutputFile(h, "C:\\blocker\\f.txt", "C:\\"));
  EXPECT_FALSE(OpenArchiveFile(h, "C:\\missing.zip"));
  EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
}

TEST_F(FileRoutines, NamesNoWindowsDiskHoldsAreRefusedBeforeAnythingIsMade) {
  WriteC("out/file.txt", BytesOf("kept"));
  for (const char* name : {"C:\\out\\new\\a 10:30.log", "C:\\out\\file.txt:stream", "C:\\out\\new\\x:y\\f.txt",
                           "C:\\out\\new\\a?b", "C:\\out\\new\\a|b", "C:\\out\\new\\a\x01"}) {
    SCOPED_TRACE(name);
    win::HANDLE h;
    EXPECT_FALSE(CreateOutputFile(h, name, "C:\\out"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_NAME);
    EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CreateOutputFolder(name, "C:\\out"));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_NAME);
  }
  EXPECT_EQ(ReadC("out/file.txt"), BytesOf("kept"));
  EXPECT_FALSE(std::filesystem::exists(root.DriveC() / "out" / "new")) << "a folder was made for a refused name";
}

TEST_F(FileRoutines, CreateOutputFolderMakesStoredFolders) {
  EXPECT_TRUE(CreateOutputFolder("C:\\out\\a\\b", "C:\\out"));
  EXPECT_TRUE(std::filesystem::is_directory(root.DriveC() / "out" / "a" / "b"));
  EXPECT_TRUE(CreateOutputFolder("C:\\out\\A", "C:\\out")) << "a folder there already";
  WriteC("out/f", BytesOf("a file where the folder should be"));
  EXPECT_FALSE(CreateOutputFolder("C:\\out\\f", "C:\\out"));
  EXPECT_EQ(ReadC("out/f"), BytesOf("a file where the folder should be"));
}

TEST_F(FileRoutines, OpenArchiveFileReads) {
  WriteC("a.zip", BytesOf("PK"));
  win::HANDLE h;
  ASSERT_TRUE(OpenArchiveFile(h, "C:\\a.zip"));
  char buffer[4] = {};
  win::DWORD got = 0;
  EXPECT_TRUE(win::ReadFile(h, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 2u);
  win::CloseHandle(h);
}

TEST_F(FileRoutines, WriteOutputThrowsOnAFailedWrite) {
  WriteC("r.bin", BytesOf("x"));
  win::HANDLE h;
  ASSERT_TRUE(OpenArchiveFile(h, "C:\\r.bin"));  // opened for reading only
  std::int32_t count = 3;
  EXPECT_THROW(WriteOutput(nullptr, h, reinterpret_cast<const std::uint8_t*>("abc"), count), EInOutError);
  win::CloseHandle(h);
}

}  // namespace
}  // namespace orv::testing
