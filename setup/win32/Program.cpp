// The wizard's start and end for Windows; see Program.h.
#include "setup/win32/Program.h"

#include <memory>

#include "setup/Dialogs.h"
#include "setup/Program.h"
#include "setup/Unit1.h"
#include "setup/change.h"
#include "setup/win32/Guard.h"

namespace setup::win32 {

namespace {

std::unique_ptr<MainWindow> window;
std::unique_ptr<FolderDialog> folder_dialog;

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
  if (!Guard<bool>(false, [] {
        folder_dialog = std::make_unique<FolderDialog>(*Form2, *window, window->TopLevel());
        return true;
      })) {
    DestroyWizard();
    return nullptr;
  }
  window->Attach(Form1);
  return window.get();
}

void DestroyWizard() {
  if (window) window->Attach(nullptr);
  folder_dialog.reset();
  DestroyForms();
  window.reset();
}

FolderDialog* FolderDialogWindow() { return folder_dialog.get(); }

}  // namespace setup::win32
