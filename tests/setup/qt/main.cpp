// The Qt view tests' entry: one application object for every test, headless
// unless a display platform is asked for, and COM for the shell links.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/Windows.h"
#include "setup/qt/SetupApplication.h"

// Qt and fontconfig keep caches until exit that LeakSanitizer would report;
// they are not this program's leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  setup::qt::TSetupApplication app(argc, argv);
  // A closed main window ends a test's wizard, not the test program.
  app.setQuitOnLastWindowClosed(false);
  win::CoInitialize(nullptr);
  const int result = RUN_ALL_TESTS();
  win::CoUninitialize();
  return result;
}
