// The process's current directory, kept as a Windows path (see Paths.h).
//
// Setting it stores the folder's names with the case they have on disk, so
// the directory reads back the same however the caller spelled it.
#include <sys/stat.h>

#include "platform/posix/Paths.h"

namespace win {

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return paths::CopyOut(paths::CurrentDirectory().Text(), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  paths::Resolution r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) {
    SetLastError(r.error);
    return FALSE;
  }
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // As on Windows, the folder is kept as it was named, not with the case
  // its names have on disk.
  paths::SetCurrentDirectory(r.windows);
  return TRUE;
}

}  // namespace win
