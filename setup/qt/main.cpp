// vr_setup: the setup wizard of the Velmora file manager, with its Qt view.
// Takes no arguments; runs from the folder that holds the product archive
// data.res.
#include "platform/Windows.h"
#include "setup/qt/Program.h"
#include "setup/qt/SetupApplication.h"

int main(int argc, char** argv) {
  setup::qt::TSetupApplication app(argc, argv);
  // The shell-link objects of the installation run need COM on this thread.
  win::CoInitialize(nullptr);
  int result = 1;
  if (setup::qt::MainWindow* window = setup::qt::CreateWizard()) {
    window->show();
    result = app.exec();
  }
  setup::qt::DestroyWizard();
  win::CoUninitialize();
  return result;
}
