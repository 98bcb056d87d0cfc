// The wizard's start and end for the Qt program; see Program.h.
#include "setup/qt/Program.h"

#include "setup/Dialogs.h"
#include "setup/Program.h"
#include "setup/Unit1.h"

namespace setup::qt {

namespace {

MainWindow* window = nullptr;

}  // namespace

MainWindow* CreateWizard() {
  window = new MainWindow;
  if (!Guarded(*window, [] { CreateForms(*window); })) {
    DestroyWizard();
    return nullptr;
  }
  window->Attach(Form1);
  return window;
}

void DestroyWizard() {
  if (window) window->Attach(nullptr);
  DestroyForms();
  delete window;
  window = nullptr;
}

}  // namespace setup::qt
