// The Qt view's message boxes: a modal QMessageBox for each box the logic
// asks for (View.h's DialogRequest), titled and buttoned as asked.
//
// Tests install a handler that records each box and answers it instead of
// a person; without one the real box is shown.
#pragma once

#include <functional>

#include "setup/View.h"

namespace setup::qt {

// Shows the box and returns the button that closed it (the last button, as
// Escape would, when the box is dismissed otherwise).
DialogButton ShowBox(const DialogRequest& request);

// Tests: answer every box through `handler`; an empty function restores the
// real boxes.
using BoxHandler = std::function<DialogButton(const DialogRequest&)>;
void SetBoxHandlerForTesting(BoxHandler handler);

}  // namespace setup::qt
