// The Qt program's start and end of the wizard: the main window built from
// the table, the three forms of the logic created over it (setup/Program.h)
// and its input let through to them; and all of it taken down again. main()
// and the tests use these two calls.
#pragma once

#include "setup/qt/FolderDialog.h"
#include "setup/qt/MainWindow.h"

namespace setup::qt {

// Builds the window and creates the forms, then the folder dialog's window
// over Form2, hidden; returns the main window, not yet shown. A start that
// fails (FormCreate raised) shows the error box and returns nullptr.
// REQUIRES: a QApplication exists; COM is initialised; no wizard is running.
MainWindow* CreateWizard();
// Destroys the forms and then the window; nothing when none is running.
void DestroyWizard();
// The folder dialog's window; nullptr when no wizard is running.
FolderDialog* FolderDialogWindow();

}  // namespace setup::qt
