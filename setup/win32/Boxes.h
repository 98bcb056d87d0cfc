// The wizard's message boxes on Windows. A box whose buttons the system's
// standard message box can make, Escape answering with the last of them as
// the view promises (View.h), is that standard box; any other (Yes alone,
// or Yes and No, which the standard box will not let Escape answer) is a
// task dialog of the common controls with the same texts and icon.
//
// Neither goes through the platform layer's MessageBoxA, which the logic
// routes back to the view.
#pragma once

#include "setup/View.h"
#include "setup/win32/WinApi.h"

namespace setup::win32 {

// Shows `request` as a modal box owned by `owner` (nullptr: none) and
// returns the button pressed.
DialogButton ShowBox(HWND owner, const DialogRequest& request);

}  // namespace setup::win32
