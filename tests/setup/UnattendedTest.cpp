// Unattended runs: a silent installation with its log, a silent one that
// fails and keeps the earlier installation, and a silent uninstall.
#include <cstdlib>

#include "setup/CommandLine.h"
#include "setup/InstallRecord.h"
#include "setup/Unit1.h"
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

const std::string kLinks = std::string(kStartMenuPrograms) + "\\Velmora";
const char kLog[] = "C:\\Setup\\setup.log";

class UnattendedTest : public SetupMachineTest {
 protected:
  int Run(const std::string& windows_line) {
    const TCommandLine cl = ParseWindowsCommandLine(windows_line);
    EXPECT_TRUE(cl.Error.empty()) << cl.Error;
    const int status = RunUnattended(cl);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    return status;
  }
  std::string Log() { return ReadHostText(Host(kLog)); }
  static bool Has(const std::string& log, const std::string& line) {
    return log.find(line + "\r\n") != std::string::npos;
  }
};

TEST_F(UnattendedTest, ASilentInstallationIntoTheGivenFolder) {
  EXPECT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\Silent Dir"), kExitOk);
  EXPECT_EQ(ReadHostText(Host("C:\\Silent Dir\\vr.exe")), kLaunchScript);
  EXPECT_EQ(InstallPathValue(), "C:\\Silent Dir");
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "C:\\Silent Dir");
  // Scheme 5, and nothing launched.
  EXPECT_EQ(Ini("C:\\Silent Dir\\vr.ini", "Global", "Init_scheme"), "5");
  EXPECT_FALSE(fs::exists(Host("C:\\Silent Dir\\launched.txt")));
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Velmora.lnk")));
  const std::string log = Log();
  for (const std::string& line : std::vector<std::string>{"folder C:\\Silent Dir", "registry HKLM\\Software\\Velmora Install_Path = C:\\Silent Dir",
                                 "file C:\\Silent Dir\\vr.exe", "file C:\\Silent Dir\\lang\\file3.txt",
                                 "link " + kLinks + "\\Velmora.lnk", "installed", "exit status 0"})
    EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
}

TEST_F(UnattendedTest, ASilentInstallationTakesTheDefaultFolder) {
  EXPECT_EQ(Run("/S /LOG=C:\\Setup\\setup.log"), kExitOk);
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Velmora\\vr.exe")));
}

TEST_F(UnattendedTest, AFailingSilentInstallationKeepsTheEarlierOneAndSaysWhy) {
  ASSERT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\Good"), kExitOk);
  const std::string record = ReadHostText(Host("C:\\Good\\vr_setup.dat"));
  // A folder under a file cannot be made.
  WriteHostText(Host("C:\\AFile"), "not a folder");
  EXPECT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\AFile\\Velmora"), kExitFolder);
  EXPECT_EQ(InstallPathValue(), "C:\\Good");
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "C:\\Good");
  EXPECT_EQ(ReadHostText(Host("C:\\Good\\vr_setup.dat")), record);
  EXPECT_TRUE(fs::exists(Host("C:\\Good\\vr.exe")));
  const std::string log = Log();
  EXPECT_NE(log.find("error: "), std::string::npos) << log;
  EXPECT_NE(log.find("message: "), std::string::npos) << log;
  EXPECT_TRUE(Has(log, "undo: registry HKLM\\Software\\Velmora Install_Path = C:\\Good")) << log;
  EXPECT_TRUE(Has(log, "exit status 3")) << log;

  // A damaged archive is a failure of its own kind.
  WriteHostText(Host("C:\\Setup\\data.res"), "not an archive");
  EXPECT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\Other"), kExitPackage);
  EXPECT_FALSE(fs::exists(Host("C:\\Other")));
}

TEST_F(UnattendedTest, ASilentUninstall) {
  // Nothing installed yet: nothing to do, and no question waits.
  EXPECT_EQ(Run("/uninstall /S /LOG=C:\\Setup\\setup.log"), kExitCancelled);
  ASSERT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\Program Files\\Silent"), kExitOk);
  EXPECT_EQ(Run("/uninstall /S /LOG=C:\\Setup\\setup.log"), kExitOk);
  EXPECT_FALSE(fs::exists(Host("C:\\Program Files\\Silent")));
  EXPECT_FALSE(fs::exists(Host(kLinks)));
  EXPECT_FALSE(fs::exists(Host("C:\\Windows\\vr.ini")));
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "message: You really want to delete Velmora ?")) << log;
  EXPECT_TRUE(Has(log, "removed file C:\\Program Files\\Silent\\vr.exe")) << log;
  EXPECT_TRUE(Has(log, "exit status 0")) << log;

  // A user's file keeps the folder: the uninstall says so in its status.
  ASSERT_EQ(Run("/S /LOG=C:\\Setup\\setup.log /D=C:\\Program Files\\Silent"), kExitOk);
  WriteHostText(Host("C:\\Program Files\\Silent\\notes.txt"), "mine");
  EXPECT_EQ(Run("/uninstall /S /LOG=C:\\Setup\\setup.log"), kExitUninstall);
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Silent\\notes.txt")));
}

#ifndef _WIN32
TEST_F(UnattendedTest, WithoutALogFileTheLogGoesToTheTemporaryFolder) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the host's temporary folder as the temporary folder");
  const fs::path temp = machine.Path() / "tmp";
  fs::create_directories(temp);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  EXPECT_EQ(Run("/S"), kExitOk);
  if (saved) {
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_NE(ReadHostText(temp / "vr_setup.log").find("exit status 0"), std::string::npos);
}
#endif

}  // namespace
}  // namespace setup::testing
