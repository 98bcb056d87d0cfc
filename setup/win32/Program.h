// The wizard's start and end for the Windows program (and its tests): the
// window built from the table, the three forms over it, input attached.
// REQUIRES: COM initialised on the calling thread as an apartment, and the
// common controls registered (InitCommonControlsEx).
#pragma once

#include "setup/win32/FolderDialog.h"
#include "setup/win32/MainWindow.h"

namespace setup::win32 {

// Builds the window and creates the forms over it, then the folder dialog's
// window over Form2, hidden; nullptr when any of them failed, after the
// error box said why.
MainWindow* CreateWizard();
// Destroys the forms and the window.
void DestroyWizard();
// The folder dialog's window; nullptr when no wizard is running.
FolderDialog* FolderDialogWindow();

}  // namespace setup::win32
