// The program's start and end: the three windows created in their order
// (main window, copy-progress window, folder dialog), each held in its
// global, and destroyed again at the end. Tests start and end the wizard
// through the same two calls.
#pragma once

namespace setup {

// Creates Form1 (its FormCreate runs and takes StartDir), then Form3 and
// Form2 hidden; Form2's creation makes "C:\" the current folder. Installs
// the Qt message boxes for the platform and Qt's event pump for the
// extraction component. REQUIRES: a QApplication exists; COM is initialised.
void CreateForms();
// Destroys the three windows in reverse order (FormDestroy closes the
// registry key) and clears the globals.
void DestroyForms();

}  // namespace setup
