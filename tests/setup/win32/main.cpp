// The entry of the Win32 view's tests: COM as an apartment (the shell links
// of the installation run, the shell's folder picker) and the common
// controls, as the program has them. The windows need a display: under Wine
// scripts/test-windows.sh runs this on Xvfb and Wine's virtual desktop.
#include <gtest/gtest.h>

#include "setup/win32/WinApi.h"

#include <ole2.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (FAILED(::OleInitialize(nullptr))) return 1;
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const int result = RUN_ALL_TESTS();
  ::OleUninitialize();
  return result;
}
