// Starting programs and documents, playing sounds, and message boxes without
// a user interface. Stand-ins for aplay and xdg-open on PATH record how they
// were called, so the tests need neither an audio device nor a desktop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/WaitFor.h"

namespace win {
namespace {

namespace fs = std::filesystem;

using orv::testing::ReadFileText;

#ifndef _WIN32  // host programs (aplay, xdg-open) stood in for on PATH

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Waits for a file that a child process writes last (by renaming it into place).
bool AppearsSoon(const fs::path& path) {
  return orv::testing::WaitFor([&] { return fs::exists(path); });
}

class ShellTest : public testing::MachineRootTest {
 protected:
  void SetUp() override {
    bin_ = machine_root.Path() / "bin";
    fs::create_directories(bin_);
    for (const char* tool : {"aplay", "xdg-open"}) {
      // Records its arguments, one per line, and its standard input.
      WriteScript(bin_ / tool, "out=\"" + (bin_ / tool).string() +
                                   "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.args.tmp\"\n"
                                   "cat > \"$out.stdin\"\nmv \"$out.args.tmp\" \"$out.args\"\n");
    }
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  fs::path bin_;
  std::string saved_path_;
};

TEST_F(ShellTest, ExecutableRunsInItsFolderWithLiteralArguments) {
  const fs::path app = machine_root.DriveC() / "Program Files" / "App";
  fs::create_directories(app);
  std::ofstream(app / "x") << "must survive";
  WriteScript(app / "Run.sh",
              "pwd -P > out.tmp\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> out.tmp\nmv out.tmp out\n");

  const HINSTANCE result = ShellExecuteA(nullptr, nullptr, "run.sh", "first \"; rm -rf x\" $HOME x\\\"y `id`",
                                         "C:\\Program Files\\App", SW_SHOW);
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(result), 32u);
  ASSERT_TRUE(AppearsSoon(app / "out"));
  EXPECT_EQ(ReadFileText(app / "out"),
            fs::canonical(app).string() + "\n[first]\n[; rm -rf x]\n[$HOME]\n[x\"y]\n[`id`]\n");
  EXPECT_TRUE(fs::exists(app / "x"));
}

TEST_F(ShellTest, UnpackedExeScriptWithoutExecuteBitRunsThroughItsInterpreter) {
  // Files unpacked from an archive carry no execute bit; the extension makes
  // a ".exe" a program, as on Windows.
  const fs::path app = machine_root.DriveC() / "Velmora";
  fs::create_directories(app);
  std::ofstream(app / "vr.exe") << "#!/bin/sh\npwd -P > out.tmp\nprintf '[%s]' \"$@\" >> out.tmp\nmv out.tmp out\n";
  fs::permissions(app / "vr.exe", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(app / "notes.txt") << "#!/bin/sh\ntouch ran\n";

  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "VR.EXE", "a b", "C:\\Velmora", SW_SHOW)),
            32u);
  ASSERT_TRUE(AppearsSoon(app / "out"));
  EXPECT_EQ(ReadFileText(app / "out"), fs::canonical(app).string() + "\n[a][b]");

  // Any other extension stays a document, script or not.
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "notes.txt", "", "C:\\Velmora", SW_SHOW)),
            32u);
  ASSERT_TRUE(AppearsSoon(bin_ / "xdg-open.args"));
  EXPECT_FALSE(fs::exists(app / "ran"));
}

TEST_F(ShellTest, DocumentsOpenWithXdgOpenAndFailuresAreSmallNumbers) {
  const fs::path docs = machine_root.DriveC() / "Docs";
  fs::create_directories(docs);
  std::ofstream(docs / "Readme.txt") << "text";
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "README.TXT", "ignored", "C:\\Docs", 1)),
            32u);
  ASSERT_TRUE(AppearsSoon(bin_ / "xdg-open.args"));
  EXPECT_EQ(ReadFileText(bin_ / "xdg-open.args"), fs::canonical(docs / "Readme.txt").string() + "\n");

  struct Case {
    const char* file;
    const char* directory;
  };
  const Case failures[] = {{"missing.exe", "C:\\Docs"}, {"Readme.txt", "C:\\NoSuchFolder"}, {"", "C:\\Docs"},
                           {"x", "Q:\\"}};
  for (const Case& test : failures) {
    EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, test.file, "", test.directory, 5)),
              32u)
        << test.file << " in " << test.directory;
  }
}

TEST_F(ShellTest, SoundsPlayThroughAplayAndMissingFilesGiveTheDefault) {
  std::ofstream(machine_root.DriveC() / "Music.wav") << "RIFF....WAVE";
  ASSERT_TRUE(PlaySoundA("C:\\music.WAV", nullptr, SND_ASYNC));
  ASSERT_TRUE(AppearsSoon(bin_ / "aplay.args"));
  EXPECT_EQ(ReadFileText(bin_ / "aplay.args"), "-q\n" + fs::canonical(machine_root.DriveC() / "Music.wav").string() + "\n");
  fs::remove(bin_ / "aplay.args");

  EXPECT_FALSE(PlaySoundA("C:\\missing.wav", nullptr, SND_SYNC | SND_NODEFAULT));
  EXPECT_FALSE(fs::exists(bin_ / "aplay.args"));

  ASSERT_TRUE(PlaySoundA("C:\\missing.wav", nullptr, SND_SYNC));
  EXPECT_EQ(ReadFileText(bin_ / "aplay.args"), "-q\n-\n");
  EXPECT_EQ(ReadFileText(bin_ / "aplay.stdin").substr(0, 4), "RIFF") << "the default sound is a WAV on standard input";
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
}

TEST(Sound, NoPlayerIsNoError) {
  testing::TempMachineRoot root;
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", (root.Path() / "empty").c_str(), 1);
  EXPECT_TRUE(PlaySoundA("C:\\missing.wav", nullptr, SND_ASYNC));
  ::setenv("PATH", saved.c_str(), 1);
}

#endif

// What needs no program of the host runs on both back ends: a file that is
// not there cannot be started (ShellExecute's "file not found", 2), and a
// null sound stops whatever plays.
TEST(Shell, AMissingFileGivesFileNotFoundAndANullSoundStops) {
  testing::TempMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\Docs"));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "C:\\Docs\\missing.exe", nullptr,
                                                           nullptr, 1)),
            2u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "missing.txt", "", "C:\\Docs", 1)), 2u);
  EXPECT_TRUE(PlaySoundA(nullptr, nullptr, 0));
}

TEST(MessageBox, WithoutAHandlerTheDecliningUserAnswers) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("Windows shows a real message box");
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {{MB_OK | MB_ICONINFORMATION, IDOK},
                        {MB_OKCANCEL, IDCANCEL},
                        {MB_YESNO | MB_ICONWARNING, IDNO},
                        {MB_RETRYCANCEL | MB_ICONSTOP, IDCANCEL}};
  for (const Case& test : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "You really want to delete Velmora ?", "Velmora Setup", test.type), test.answer);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Velmora Setup: You really want to delete Velmora ?\n");
  }
}

TEST(MessageBox, AnInstalledHandlerDecides) {
  std::string seen;
  SetMessageBoxHandler([&](HWND, std::string_view text, std::string_view caption, UINT type) {
    seen = std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type);
    return IDRETRY;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "D:\\ is not accessible.", "Setup", MB_RETRYCANCEL | MB_ICONSTOP), IDRETRY);
  EXPECT_EQ(seen, "Setup|D:\\ is not accessible.|21");
  SetMessageBoxHandler(nullptr);
  VR_ONLY_ON_THE_EMULATED_MACHINE("Windows shows a real message box");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "x", nullptr, MB_OK), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: x\n");
}

}  // namespace
}  // namespace win
