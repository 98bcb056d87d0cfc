// A fresh machine for the wizard's tests, shared by the tests of the logic
// and those of the Qt view: the setup folder C:\Setup holds a data.res of
// stored entries (the product's vr.exe, vr.mnu, readme.txt and a number of
// other files under sub-folders) and is the current folder, as when a user
// starts the setup there.
//
// On Windows the registry is the system's own, which no testing root
// replaces: the values the wizard reads are set for each test as a fresh
// emulated machine has them (the Start-menu folder inside the root, no
// folder of an earlier installation), and both are given back afterwards
// (the key of an earlier installation removed when there was none), so
// nothing one test writes there reaches the next test, nor a program that
// installs into the same Windows after them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/AppsEntry.h"
#include "tests/support/BackEnd.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace setup::testing {

namespace fs = std::filesystem;

// The product's program in the test archive: a script that leaves a mark in
// its working folder when the finish page starts it.
inline constexpr char kLaunchScript[] = "#!/bin/sh\necho launched > launched.txt\n";
// The Start-menu programs folder of a fresh emulated machine; a testing root
// on Windows has it too.
inline constexpr char kStartMenuPrograms[] = "C:\\Windows\\Start Menu\\Programs";
inline constexpr char kShellFolders[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Windows only: removes HKEY_LOCAL_MACHINE\Software\Velmora with what it
// holds, which the platform layer has no call for (SetupMachineWindows.cpp).
void RemoveVelmoraKey();

class SetupMachineTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The Apps & features entry is the system's own list on Windows; only
    // the tests of the entry switch it on, and remove it again.
    saved_entry_switch_ = setup::WriteAppsEntry;
    setup::WriteAppsEntry = false;
    if (win::testing::kOnWindows) {
      win::TRegistry registry;
      if (registry.OpenKey(kShellFolders, false)) saved_programs_ = registry.ReadString("Programs");
      registry.OpenKey(kShellFolders, true);
      registry.WriteString("Programs", kStartMenuPrograms);
      win::TRegistry velmora;
      velmora.SetRootKey(win::HKEY_LOCAL_MACHINE);
      had_velmora_key_ = velmora.OpenKey("\\Software\\Velmora", false);
      if (had_velmora_key_) saved_install_path_ = velmora.ReadString("Install_Path");
      // A fresh machine has no key, as each test's emulated registry has
      // none: a run that is undone must find it as it was.
      RemoveVelmoraKey();
    }
    fs::create_directories(Host("C:\\Setup"));
    WriteDataRes(12);
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }

  void TearDown() override {
    setup::WriteAppsEntry = saved_entry_switch_;
    if (!win::testing::kOnWindows) return;
    if (saved_programs_) {
      win::TRegistry registry;
      registry.OpenKey(kShellFolders, true);
      registry.WriteString("Programs", *saved_programs_);
    }
    if (had_velmora_key_) {
      SetInstallPathValue(saved_install_path_);
    } else {
      RemoveVelmoraKey();
    }
  }

  // The host path of a Windows path on the test machine.
  fs::path Host(const std::string& windows_path) const {
    auto host = win::machine::HostPath(windows_path);
    EXPECT_TRUE(host.has_value()) << windows_path;
    return host.value_or(fs::path());
  }

  // data.res in C:\Setup with `files` entries: the three the wizard links to
  // or the uninstall deletes, then numbered ones under sub-folders. The
  // entries named in `damaged` carry a wrong CRC.
  // The demo product of `files` files, those named in `damaged` with a wrong
  // CRC, and `extra` entries after them.
  void WriteDataRes(int files, const std::vector<std::string>& damaged = {},
                    const std::vector<orv::testing::ZipEntry>& extra = {}) {
    orv::testing::ZipBuilder zip;
    auto add = [&zip, &damaged](const std::string& name, const std::string& text) {
      orv::testing::ZipEntry entry(name, orv::testing::BytesOf(text));
      if (std::find(damaged.begin(), damaged.end(), name) != damaged.end()) entry.WithCrc(0xDEADBEEF);
      zip.Add(entry);
    };
    add("vr.exe", kLaunchScript);
    add("vr.mnu", "[Menu]\nCount=0\n");
    add("readme.txt", "Velmora test product\n");
    for (int i = 3; i < files; ++i) {
      const std::string folder = (i % 2) ? "lang/" : "help/sub/";
      add(folder + "file" + std::to_string(i) + ".txt", "content of file " + std::to_string(i) + "\n");
    }
    for (const orv::testing::ZipEntry& entry : extra) zip.Add(entry);
    WriteHostFile(Host("C:\\Setup\\data.res"), zip.Build());
  }

  static void WriteHostFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void WriteHostText(const fs::path& path, const std::string& text) {
    WriteHostFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  static std::string ReadHostText(const fs::path& path) { return orv::testing::ReadFileText(path); }

  static std::string Ini(const std::string& file, const char* section, const char* key) {
    char buffer[512] = {};
    win::GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof buffer, file.c_str());
    return buffer;
  }

  static std::string InstallPathValue() {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!registry.OpenKey("\\Software\\Velmora", false)) return "<missing>";
    return registry.ReadString("Install_Path");
  }

  static void SetInstallPathValue(const std::string& value) {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    registry.OpenKey("\\Software\\Velmora", true);
    registry.WriteString("Install_Path", value);
  }

  static void SetProgramsValue(const std::string& value) {
    win::TRegistry registry;
    registry.OpenKey(kShellFolders, true);
    registry.WriteString("Programs", value);
  }

  // A shell link file begins with its header size 0x4C and the link class.
  static bool IsShellLink(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return in && head[0] == 0x4C && head[1] == 0 && head[4] == 0x01 && head[5] == 0x14 && head[6] == 0x02;
  }

  // The system's text for an error code as the error box shows it.
  static std::string ErrorSentence(win::DWORD code) {
    std::string text = win::SysErrorMessage(code);
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
  }

  win::testing::TempMachineRoot machine;

 private:
  bool saved_entry_switch_ = false;
  std::optional<std::string> saved_programs_;
  bool had_velmora_key_ = false;
  std::string saved_install_path_;
};

}  // namespace setup::testing
