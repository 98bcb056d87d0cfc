// Folders an extraction restores from an archive: made, and later dated,
// inside the extraction folder only. The folder itself is checked as well
// as the folders on its way, since a folder is both made and dated through
// its own name: a symbolic link planted there that leads out would
// otherwise have its target dated.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ExtractionOutput.h"
#include "platform/posix/FileTimes.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

BOOL CreateOutputFolderA(LPCSTR folder, LPCSTR path) {
  if (folder == nullptr || path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::ResolveOutputFolder(path, folder);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  if (r.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);  // a drive root
  if (::mkdir(r.host.c_str(), 0777) == 0) return Fail(ERROR_SUCCESS, TRUE);
  const int error = errno;
  if (error == EEXIST) {
    // A folder already there is what was asked for; anything else is in
    // its way.
    struct stat st;
    const bool folder_there = ::stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return Fail(ERROR_ALREADY_EXISTS, folder_there ? TRUE : FALSE);
  }
  if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  return Fail(ErrorFromErrno(error), FALSE);
}

BOOL SetOutputFolderTimeA(LPCSTR folder, LPCSTR path, const FILETIME* write_time) {
  if (folder == nullptr || path == nullptr || write_time == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::ResolveOutputFolder(path, folder);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  const timespec times[2] = {{0, UTIME_OMIT}, filetimes::ToTimespec(*write_time)};
  if (::utimensat(AT_FDCWD, r.host.c_str(), times, 0) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

}  // namespace win
