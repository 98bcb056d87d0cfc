// Inside the platform layer: the Windows error code for a host errno, and the
// one-line way a failing service sets it.
#pragma once

#include "platform/Windows.h"

namespace win {

// The Windows code for a host errno. ENOENT maps to ERROR_FILE_NOT_FOUND;
// callers that know a folder on the way is missing say ERROR_PATH_NOT_FOUND
// themselves.
DWORD ErrorFromErrno(int error);

// Sets the last error and returns `result`, so a failing branch is one line.
template <typename T>
T Fail(DWORD code, T result) {
  SetLastError(code);
  return result;
}

}  // namespace win
