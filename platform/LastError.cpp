// The thread's last error, as Windows keeps it for every failing call.
#include "platform/Windows.h"

namespace win {

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

}  // namespace win
