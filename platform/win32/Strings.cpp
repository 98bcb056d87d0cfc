// Comparison of texts without regard to case: the system's own, in the
// user's locale (the ANSI code page is UTF-8, as the manifest asks).
#include "platform/win32/Api.h"

namespace win {

int lstrcmpiA(LPCSTR a, LPCSTR b) { return ::lstrcmpiA(a, b); }

}  // namespace win
