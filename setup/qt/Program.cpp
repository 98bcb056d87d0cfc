// The wizard's start and end for the Qt program; see Program.h.
#include "setup/qt/Program.h"

#include "setup/Dialogs.h"
#include "setup/Program.h"
#include "setup/Unit1.h"
#include "setup/change.h"

namespace setup::qt {

namespace {

// These hold the one running wizard, set by CreateWizard and reset to null by DestroyWizard, so
// both are null between runs.
MainWindow* window = nullptr;
FolderDialog* folder_dialog = nullptr;

}  // namespace

MainWindow* CreateWizard() {
  window = new MainWindow;
  // On a failed start, DestroyWizard takes down the window and whatever forms exist and nulls the
  // globals before nullptr is returned.
  if (!Guarded(*window, [] { CreateForms(*window); })) {
    DestroyWizard();
    return nullptr;
  }
  // The folder dialog needs Form2, so it is made only after CreateForms has succeeded.
  folder_dialog = new FolderDialog(*Form2, *window);
  window->Attach(Form1);
  return window;
}

void DestroyWizard() {
  // Input is detached first so that no event reaches the forms while they go away; the dialog goes
  // before the forms because it refers to Form2.
  if (window) window->Attach(nullptr);
  delete folder_dialog;
  folder_dialog = nullptr;
  DestroyForms();
  delete window;
  window = nullptr;
}

FolderDialog* FolderDialogWindow() { return folder_dialog; }

}  // namespace setup::qt
