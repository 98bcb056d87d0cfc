// A wizard on a fresh machine, for tests: the setup folder C:\Setup holds a
// data.res of stored entries (the product's vr.exe, vr.mnu, readme.txt and a
// number of other files under sub-folders), the windows are created there as
// the program creates them, and every message box is recorded and answered
// by the test instead of a person.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MachineRoot.h"
#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/Copi.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/Program.h"
#include "setup/Unit1.h"
#include "setup/change.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/WaitFor.h"
#include "tests/support/ZipBuilder.h"

namespace setup::testing {

namespace fs = std::filesystem;

// The product's program in the test archive: a script that leaves a mark in
// its working folder when the finish page starts it.
inline constexpr char kLaunchScript[] = "#!/bin/sh\necho launched > launched.txt\n";

class WizardTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(Host("C:\\Setup"));
    WriteDataRes(12);
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    SetDialogHandlerForTesting([this](const DialogRequest& request) {
      dialogs.push_back(request);
      if (!answers.empty()) {
        DialogButton answer = answers.front();
        answers.pop_front();
        return answer;
      }
      return request.buttons.empty() ? DialogButton::OK : request.buttons.front();
    });
  }

  void TearDown() override {
    DestroyForms();
    SetDialogHandlerForTesting({});
  }

  // Creates the three windows and shows the main one, active.
  void StartWizard() {
    CreateForms();
    Form1->show();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1, orv::testing::kPatienceMs));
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
  void WriteDataRes(int files, const std::vector<std::string>& damaged = {}) {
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

  // Sends one key the way a user types it: to the focused control of the
  // main window, or to the window when none has the focus.
  void Key(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != Form1) target = Form1;
    QTest::keyClick(target, key);
  }

  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

  // Welcome page -> folder page -> installation, by keyboard.
  void InstallByKeyboard(const std::string& target = "") {
    Key(Qt::Key_Return);
    if (!target.empty()) Form1->Edit1->setText(QString::fromStdString(target));
    Key(Qt::Key_Return);
  }

  bool WindowClosed() const { return !Form1->isVisible(); }

  std::vector<std::string> DialogTexts() const {
    std::vector<std::string> texts;
    for (const DialogRequest& r : dialogs) texts.push_back(r.text);
    return texts;
  }

  win::testing::TempMachineRoot machine;
  std::vector<DialogRequest> dialogs;
  std::deque<DialogButton> answers;
};

}  // namespace setup::testing
