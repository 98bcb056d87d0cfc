// Inside the platform layer: the Windows error code for a host errno, and the
// one-line way a failing service sets it.
#pragma once

#include "platform/Windows.h"

namespace win {

// The Windows code for a host errno. ENOENT maps to ERROR_FILE_NOT_FOUND;
// callers that know a folder on the way is missing say ERROR_PATH_NOT_FOUND
// themselves.
DWORD ErrorFromErrno(int error);

// The code a failed save of a file reports, and the open of the same file
// for the read before it: a missing file or folder on the way is
// ERROR_PATH_NOT_FOUND, a refused access (a read-only file or folder, a folder
// where the file should be) ERROR_ACCESS_DENIED, and anything else
// ERROR_WRITE_FAULT, the code Windows gives a write that did not happen.
DWORD ErrorFromWriteErrno(int error);

// Sets the last error and returns `result`, so a failing branch is one line.
template <typename T>
T Fail(DWORD code, T result) {
  SetLastError(code);
  return result;
}

}  // namespace win
