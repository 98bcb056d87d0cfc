// vr_setup: the setup wizard of the Velmora file manager. Takes no
// arguments; runs from the folder that holds the product archive data.res.
#include "platform/Windows.h"
#include "setup/Program.h"
#include "setup/SetupApplication.h"
#include "setup/Unit1.h"

int main(int argc, char** argv) {
  setup::TSetupApplication app(argc, argv);
  // The shell-link objects of the installation run need COM on this thread.
  win::CoInitialize(nullptr);
  int result = 1;
  if (setup::Guarded([] { setup::CreateForms(); })) {
    setup::Form1->show();
    result = app.exec();
  }
  setup::DestroyForms();
  win::CoUninitialize();
  return result;
}
