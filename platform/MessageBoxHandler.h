// Inside the platform layer: the message-box handler the host program
// installs with SetMessageBoxHandler, which answers every message box on
// either back end.
#pragma once

#include "platform/Windows.h"

namespace win::message_box {

// The handler installed now; empty when there is none. Call it without
// holding anything: a handler may show a modal dialog that runs code which
// itself shows a message box.
MessageBoxHandler CurrentHandler();

}  // namespace win::message_box
