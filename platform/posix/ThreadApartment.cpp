// COM initialisation for a thread. The shell-link objects of this layer are
// plain C++ objects that need no apartment, so there is nothing to set up.
#include "platform/Windows.h"

namespace win {

HRESULT CoInitialize(void* /*reserved*/) { return S_OK; }
void CoUninitialize() {}

}  // namespace win
