// vr_setup.exe: the setup wizard of the Velmora file manager, with its Win32
// view; runs from the folder that holds the product archive data.res.
// Without switches it is the wizard. "/S" installs (or with "/uninstall"
// uninstalls) unattended, with no window at all, and ends with the run's
// exit status; "/uninstall" alone asks and uninstalls through the wizard's
// boxes; "/?" shows the switches in a box. See setup/CommandLine.h.
#include "setup/win32/Program.h"
#include "setup/win32/Startup.h"

#include <objbase.h>
#include <ole2.h>

#include "setup/CommandLine.h"
#include "setup/RunLog.h"
#include "setup/win32/Guard.h"

namespace {

using namespace setup;

// How long a second setup waits for the first one's window: the first may
// just be starting.
constexpr DWORD kActivateWaitMs = 5'000;

int ShowUsage(const TCommandLine& cl) {
  std::string text = UsageText(true);
  if (!cl.Error.empty()) text = cl.Error + "\n\n" + text;
  const UINT icon = cl.Error.empty() ? MB_ICONINFORMATION : MB_ICONERROR;
  ::MessageBoxW(nullptr, win32::Wide(text).c_str(), L"Velmora Setup", MB_OK | icon);
  return cl.Error.empty() ? kExitOk : kExitUsage;
}

int RunWizard(const TCommandLine& cl) {
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  // An interactive run keeps a log only when given a file for it.
  if (!cl.LogFile.empty()) OpenRunLog(cl.LogFile);
  int result = 1;  // the error box has said why
  if (win32::MainWindow* window = win32::CreateWizard()) {
    // The uninstall's question and messages are the wizard's boxes, over
    // its window.
    window->ShowWindow();
    result = cl.Uninstall ? win32::Guard<int>(kExitUninstall, [] { return RunUninstall(); })
                          : window->RunMessageLoop();
  }
  win32::DestroyWizard();
  CloseRunLog();
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring arguments = win32::ArgumentsOf(::GetCommandLineW());
  const TCommandLine cl = ParseWindowsCommandLine(win32::Narrow(arguments));
  // A mistyped switch of an unattended run is no reason for a box that
  // nobody is there to answer: the status says it.
  if (cl.Silent && !cl.Error.empty()) return kExitUsage;
  if (cl.Usage || !cl.Error.empty()) return ShowUsage(cl);

  if (cl.TempCopy) win32::WaitForOriginal();
  win32::SetupLock lock;
  if (!lock.Held()) {
    if (!cl.Silent) win32::ActivateRunningSetup(kActivateWaitMs);
    return kExitRunning;
  }
  // The program kept in the product's folder cannot remove itself: a copy
  // elsewhere does the uninstall (when it cannot be started, this one does,
  // and says what it could not remove).
  if (cl.Uninstall && !cl.TempCopy && win32::StartTemporaryCopy(arguments)) return kExitOk;

  // The shell-link objects of the installation run and the shell's folder
  // picker need COM, as an apartment, on this thread.
  if (FAILED(::OleInitialize(nullptr))) return 1;
  const int result = cl.Silent ? RunUnattended(cl) : RunWizard(cl);
  ::OleUninitialize();
  if (cl.TempCopy) win32::RemoveSelfLater();
  return result;
}
