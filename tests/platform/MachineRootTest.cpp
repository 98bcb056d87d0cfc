// The machine root: its layout, its settings, and the mapping of Windows paths
// to host paths (drives, relative paths, case, and nothing leaving a drive).
#include "platform/MachineRoot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

namespace fs = std::filesystem;
using testing::MachineRootTest;

TEST_F(MachineRootTest, FreshRootHasTheWindowsLayout) {
  const fs::path root = machine::Root();
  EXPECT_EQ(root, machine_root.Path());
  for (const char* folder : {"drive_c/Windows/System", "drive_c/Windows/System32", "drive_c/Program Files",
                             "drive_c/Windows/Start Menu/Programs"}) {
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_symlink(root / "dosdevices" / "c:"));
  EXPECT_EQ(fs::read_symlink(root / "dosdevices" / "c:"), "../drive_c");
  EXPECT_TRUE(fs::is_regular_file(root / "machine.ini"));
  EXPECT_EQ(machine::HostPath(machine::StartMenuProgramsPath()),
            fs::canonical(root / "drive_c/Windows/Start Menu/Programs"));
}

TEST_F(MachineRootTest, SettingsDefaultPersistAndSurviveASwitchOfRoot) {
  EXPECT_EQ(machine::PlatformId(), 2u);
  EXPECT_EQ(machine::OemCodePage(), 437u);
  machine::SetPlatformId(1);
  machine::SetOemCodePage(850);
  machine::UseRootForTesting(machine_root.Path());  // drops the cache: values come from the file
  EXPECT_EQ(machine::PlatformId(), 1u);
  EXPECT_EQ(machine::OemCodePage(), 850u);

  std::ofstream(machine_root.Path() / "machine.ini") << "[machine]\nplatformid = 7\nOemCodePage=1252\n";
  machine::UseRootForTesting(machine_root.Path());
  EXPECT_EQ(machine::PlatformId(), 2u) << "out-of-range values read as the default";
  EXPECT_EQ(machine::OemCodePage(), 437u);
}

TEST_F(MachineRootTest, WindowsPathsMapToHostPaths) {
  const fs::path c = fs::canonical(machine_root.DriveC());
  fs::create_directories(c / "Windows/System32");
  std::ofstream(c / "Windows/System32/Secur32.dll") << "x";
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows"));

  struct Case {
    const char* windows;
    std::optional<fs::path> host;
  };
  const Case cases[] = {
      {"C:\\", c},
      {"c:/", c},
      {"C:", c / "Windows"},  // the current directory of C:
      {"C:System32", c / "Windows/System32"},
      {"System32\\secur32.dll", c / "Windows/System32/Secur32.dll"},
      {"\\windows\\SYSTEM32\\SECUR32.DLL", c / "Windows/System32/Secur32.dll"},
      {".\\..\\Program Files\\New Dir\\File.TXT", c / "Program Files/New Dir/File.TXT"},
      {"C:\\WINDOWS\\NewFolder\\x", c / "Windows/NewFolder/x"},
      {"C:\\Windows\\file. ", c / "Windows/file"},
      {"Z:\\etc", fs::path("/etc")},
      {"C:\\..\\..\\etc", std::nullopt},
      {"\\..", std::nullopt},
      {"Q:\\", std::nullopt},
      {"C:\\a|b", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(machine::HostPath(test.windows), test.host) << test.windows;
  }
}

TEST_F(MachineRootTest, NoSymbolicLinkLeadsOutOfADrive) {
  const fs::path c = machine_root.DriveC();
  fs::create_directories(c / "inside");
  fs::create_directory_symlink("/etc", c / "out");
  fs::create_directory_symlink("inside", c / "alias");
  fs::create_symlink("/nonexistent/target", c / "dangling");
  EXPECT_EQ(machine::HostPath("C:\\out\\passwd"), std::nullopt);
  EXPECT_EQ(machine::HostPath("C:\\OUT"), std::nullopt);
  EXPECT_EQ(machine::HostPath("C:\\dangling"), std::nullopt);
  EXPECT_EQ(machine::HostPath("C:\\alias\\f"), fs::canonical(c) / "alias/f");
}

TEST_F(MachineRootTest, DrivesAddedInDosdevicesAndWindowsPathOf) {
  const fs::path d = machine_root.Path() / "cdrom";
  fs::create_directories(d / "Setup");
  fs::create_directory_symlink(d, machine_root.Path() / "dosdevices" / "d:");
  fs::create_directory_symlink(machine_root.Path() / "missing", machine_root.Path() / "dosdevices" / "e:");

  EXPECT_EQ(machine::HostPath("d:\\setup\\x.zip"), fs::canonical(d) / "Setup/x.zip");
  EXPECT_EQ(machine::HostPath("E:\\"), std::nullopt) << "a drive whose folder cannot be reached";
  EXPECT_EQ(machine::WindowsPathOf(d / "Setup" / "x.zip"), "D:\\Setup\\x.zip");
  EXPECT_EQ(machine::WindowsPathOf(machine_root.DriveC()), "C:\\");
  EXPECT_EQ(machine::WindowsPathOf(machine_root.DriveC() / "Windows"), "C:\\Windows");
  EXPECT_EQ(machine::WindowsPathOf("/usr/bin"), "Z:\\usr\\bin");
  EXPECT_EQ(machine::WindowsPathOf("/usr/bin/"), "Z:\\usr\\bin");
  EXPECT_EQ(machine::WindowsPathOf("/"), "Z:\\");
}

TEST(MachineRootStart, CurrentDirectoryStartsAtTheHostFolderThroughZ) {
  testing::TempMachineRoot root;
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(buffer, length), machine::WindowsPathOf(fs::current_path()));
  EXPECT_EQ(std::string(buffer, 3), "Z:\\");
}

TEST(MachineRootCreation, OnlyDriveCCreatesTheRoot) {
  testing::TempMachineRoot base;
  const fs::path root = base.Path() / "lazy";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A program that reads settings and reaches the host through Z:, as
    // vr_unzip does, leaves no machine root behind.
    machine::UseRootForTesting({});
    ::setenv("VR_SETUP_ROOT", root.c_str(), 1);
    char cwd[MAX_PATH];
    const bool nothing_made = machine::OemCodePage() == 437 && machine::PlatformId() == 2 &&
                              machine::WindowsPathOf("/usr/bin") == "Z:\\usr\\bin" &&
                              machine::HostPath("Z:\\etc") == fs::path("/etc") &&
                              GetCurrentDirectoryA(MAX_PATH, cwd) > 0 && !fs::exists(root);
    const bool c_made = machine::HostPath("C:\\Windows").has_value() && fs::is_directory(root / "drive_c/Windows");
    ::_exit(!nothing_made ? 1 : !c_made ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the root was created without need";
  EXPECT_NE(WEXITSTATUS(status), 2) << "drive C: did not create the root";
}

TEST(MachineRootCreation, ProcessesCreatingOneRootAtOnceAllSeeAWholeLayout) {
  testing::TempMachineRoot base;
  const fs::path root = base.Path() / "shared";
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      machine::UseRootForTesting(root);
      const bool whole = fs::is_directory(root / "drive_c/Windows/System32") &&
                         fs::is_symlink(root / "dosdevices/c:") && machine::PlatformId() == 2 &&
                         machine::HostPath("C:\\Windows") == fs::canonical(root / "drive_c/Windows");
      ::_exit(whole ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(root)) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"dosdevices", "drive_c", "machine.ini"})) << "no files left behind";
}

}  // namespace
}  // namespace win
