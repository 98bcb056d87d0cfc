// vr_setup: the setup wizard of the Velmora file manager, with its Qt view.
// Runs from the folder that holds the product archive data.res.
//
// The switches follow Linux habits (--silent, --dir=PATH, --log=FILE,
// --uninstall, --help; see setup/CommandLine.h). A silent run never makes
// the application object, so it needs no display. Paths may be given as
// host paths (made absolute, then reached through their drive, Z: unless
// another drive maps them) or as Windows paths of the machine root
// ("C:\Velmora"). Linux has no Apps & features list, so no entry is written.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "setup/CommandLine.h"
#include "setup/RunLog.h"
#include "setup/qt/Program.h"
#include "setup/qt/SetupApplication.h"

namespace {

bool IsWindowsPath(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// A path of the command line as the wizard takes it; empty when no drive
// reaches it.
std::string WindowsPathOfArgument(const std::string& path) {
  if (path.empty() || IsWindowsPath(path)) return path;
  std::error_code ec;
  const std::filesystem::path host = std::filesystem::absolute(path, ec);
  return ec ? std::string() : win::machine::WindowsPathOf(host.lexically_normal());
}

}  // namespace

int main(int argc, char** argv) {
  setup::TCommandLine cl = setup::ParseLinuxArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.Error.empty()) {
    for (std::string* path : {&cl.Folder, &cl.LogFile}) {
      const std::string given = *path;
      *path = WindowsPathOfArgument(given);
      if (!given.empty() && path->empty()) cl.Error = "no drive of the machine reaches " + given;
    }
  }
  if (!cl.Error.empty()) {
    std::cerr << "vr_setup: " << cl.Error << "\n\n" << setup::UsageText(false);
    return setup::kExitUsage;
  }
  if (cl.Usage) {
    std::cout << setup::UsageText(false);
    return setup::kExitOk;
  }

  if (cl.Silent) {
    win::CoInitialize(nullptr);
    const int status = setup::RunUnattended(cl);
    win::CoUninitialize();
    return status;
  }

  setup::qt::TSetupApplication app(argc, argv);
  // The shell-link objects of the installation run need COM on this thread.
  win::CoInitialize(nullptr);
  if (!cl.LogFile.empty()) setup::OpenRunLog(cl.LogFile);
  int result = 1;
  if (setup::qt::MainWindow* window = setup::qt::CreateWizard()) {
    window->show();
    // The uninstall asks and reports through boxes over the window, then
    // ends the program.
    result = cl.Uninstall ? setup::RunUninstall() : app.exec();
  }
  setup::qt::DestroyWizard();
  setup::CloseRunLog();
  win::CoUninitialize();
  return result;
}
