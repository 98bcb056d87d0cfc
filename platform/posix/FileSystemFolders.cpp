// Creating and removing folders, deleting and moving files.
//
// Deleting follows Windows where the host is laxer: a read-only file cannot be
// deleted, a file this process holds open without FILE_SHARE_DELETE cannot be
// deleted, and a drive's root folder cannot be removed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/FileSystemHandles.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

bool ParentIsFolder(const std::filesystem::path& host) {
  struct stat parent;
  return ::stat(host.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, void* /*security*/) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  if (r.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (::mkdir(r.host.c_str(), 0777) == 0) return TRUE;
  const int error = errno;
  if (error == ENOENT) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  return Fail(ErrorFromErrno(error), FALSE);
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  if (r.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? (ParentIsFolder(r.host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)
                                : ErrorFromErrno(errno),
                FALSE);
  }
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, FALSE);
  if (::rmdir(r.host.c_str()) == 0) return TRUE;
  const int error = errno;
  return Fail(error == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(error), FALSE);
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  if (r.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  auto sharing = handles::SharingLock();
  struct stat st;
  if (::lstat(r.host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? (ParentIsFolder(r.host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)
                                : ErrorFromErrno(errno),
                FALSE);
  }
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // A symbolic link is deleted itself; its target's mode does not matter.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  if (!handles::DeleteAllowed({st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  if (::unlink(r.host.c_str()) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL MoveFileA(LPCSTR existing_path, LPCSTR new_path) {
  if (existing_path == nullptr || new_path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution from = paths::Resolve(existing_path);
  if (from.error != ERROR_SUCCESS) return Fail(from.error, FALSE);
  const paths::Resolution to = paths::Resolve(new_path);
  if (to.error != ERROR_SUCCESS) return Fail(to.error, FALSE);
  if (from.windows.components.empty() || to.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (from.windows.drive != to.windows.drive) return Fail(ERROR_NOT_SAME_DEVICE, FALSE);
  auto sharing = handles::SharingLock();
  struct stat st;
  if (::lstat(from.host.c_str(), &st) != 0) {
    return Fail(errno == ENOENT ? (ParentIsFolder(from.host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)
                                : ErrorFromErrno(errno),
                FALSE);
  }
  // rename() would replace the target; Windows refuses. A target that is the
  // source itself under another case is a change of case, which Windows
  // allows.
  struct stat existing;
  if (::lstat(to.host.c_str(), &existing) == 0 && (existing.st_dev != st.st_dev || existing.st_ino != st.st_ino))
    return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (!S_ISDIR(st.st_mode) && !handles::DeleteAllowed({st.st_dev, st.st_ino}))
    return Fail(ERROR_SHARING_VIOLATION, FALSE);
  if (::rename(from.host.c_str(), to.host.c_str()) != 0) {
    const int error = errno;
    return Fail(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error), FALSE);
  }
  return TRUE;
}

}  // namespace win
