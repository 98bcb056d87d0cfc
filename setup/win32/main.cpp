// vr_setup.exe: the setup wizard of the Velmora file manager, with its Win32
// view. Takes no arguments; runs from the folder that holds the product
// archive data.res. One setup runs at a time: a second one brings the first
// one's window to the front and ends.
#include "setup/win32/Program.h"
#include "setup/win32/Startup.h"

#include <objbase.h>
#include <ole2.h>

#include "setup/CommandLine.h"

namespace {

// How long a second setup waits for the first one's window: the first may
// just be starting.
constexpr DWORD kActivateWaitMs = 5'000;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  setup::win32::SetupLock lock;
  if (!lock.Held()) {
    setup::win32::ActivateRunningSetup(kActivateWaitMs);
    return setup::kExitRunning;
  }
  // The shell-link objects of the installation run and the shell's folder
  // picker need COM, as an apartment, on this thread.
  if (FAILED(::OleInitialize(nullptr))) return 1;
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  int result = 1;
  if (setup::win32::MainWindow* window = setup::win32::CreateWizard()) {
    window->ShowWindow();
    result = window->RunMessageLoop();
  }
  setup::win32::DestroyWizard();
  ::OleUninitialize();
  return result;
}
