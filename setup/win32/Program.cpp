// The wizard's start and end for Windows; see Program.h.
#include "setup/win32/Program.h"

#include <memory>

#include "setup/Dialogs.h"
#include "setup/Program.h"
#include "setup/Unit1.h"
#include "setup/win32/Guard.h"

namespace setup::win32 {

namespace {

std::unique_ptr<MainWindow> window;

}  // namespace

MainWindow* CreateWizard() {
  DestroyWizard();
  if (!Guard<bool>(false, [] {
        window = std::make_unique<MainWindow>();
        return true;
      })) {
    return nullptr;
  }
  if (!Guarded(*window, [] { CreateForms(*window); })) {
    DestroyWizard();
    return nullptr;
  }
  window->Attach(Form1);
  return window.get();
}

void DestroyWizard() {
  if (window) window->Attach(nullptr);
  DestroyForms();
  window.reset();
}

}  // namespace setup::win32
