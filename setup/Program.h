// The program's start and end: the three windows created in their order
// (main window, copy-progress window, folder dialog), each held in its
// global, and destroyed again at the end. A view's program (and the tests)
// start and end the wizard through these two calls.
#pragma once

#include "setup/View.h"

namespace setup {

// Creates Form1 over `view` (its FormCreate runs and takes StartDir), then
// Form3 and Form2; Form2's creation makes "C:\" the current folder. Routes
// the platform's message boxes and the extraction component's pumping of
// messages through `view`. REQUIRES: `view` has built the window from the
// table and outlives the forms; COM is initialised on this thread.
void CreateForms(TView& view);
// Destroys the three windows in reverse order (FormDestroy closes the
// registry key), clears the globals and removes the routes.
void DestroyForms();

}  // namespace setup
