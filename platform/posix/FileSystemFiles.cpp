// Files opened by CreateFileA: create, read, write, seek, size, close.
//
// Share modes are checked against the other opens of the same file in this
// process (see FileSystemHandles.h); the check and the open happen under one
// lock, before anything is truncated. A folder cannot be opened as a file,
// as on Windows without backup semantics. New files get the host's usual
// permissions (0666 less the umask), or no write permission when created
// with FILE_ATTRIBUTE_READONLY.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/posix/Attributes.h"
#include "platform/ExtractionOutput.h"
#include "platform/posix/FileSystemHandles.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

std::shared_ptr<handles::OpenFile> FileOf(HANDLE file) {
  auto open = handles::Get<handles::OpenFile>(file);
  if (!open) SetLastError(ERROR_INVALID_HANDLE);
  return open;
}

// The position an OVERLAPPED names; none without one.
std::optional<off_t> PositionOf(const void* overlapped) {
  if (overlapped == nullptr) return std::nullopt;
  const auto* o = static_cast<const OVERLAPPED*>(overlapped);
  return static_cast<off_t>((static_cast<std::uint64_t>(o->OffsetHigh) << 32) | o->Offset);
}

// ENOENT means either the file or a folder on its way is missing; Windows
// tells the two apart.
DWORD MissingError(const std::filesystem::path& host) {
  struct stat parent;
  return ::stat(host.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                      : ERROR_PATH_NOT_FOUND;
}

// CreateFileA on a resolved path. With `replace_link`, a symbolic link at
// the path is removed and a file made in its place.
HANDLE OpenResolved(const paths::Resolution& r, DWORD access, DWORD share_mode, DWORD disposition,
                    DWORD flags_and_attributes, bool replace_link) {
  int flags = O_CLOEXEC;
  const bool reads = access & GENERIC_READ;
  const bool writes = access & GENERIC_WRITE;
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!writes) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
      flags |= O_TRUNC;
      break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (r.error != ERROR_SUCCESS) return Fail(r.error, INVALID_HANDLE_VALUE);
  if (r.windows.components.empty()) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);  // a drive root

  const mode_t mode = (flags_and_attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  auto sharing = handles::SharingLock();
  struct stat before;
  bool existed = false;
  int fd = -1;
  bool fd_made_new = false;
  if (r.absent && (flags & O_CREAT)) {
    // Nothing there when the path was resolved: try to make the file as
    // new, and look at what stands there only when something does by now.
    fd = ::open(r.host.c_str(), flags | O_EXCL, mode);
    fd_made_new = fd >= 0;
    if (fd < 0 && errno != EEXIST) {
      const int error = errno;
      if (error == ENOENT) return Fail(MissingError(r.host), INVALID_HANDLE_VALUE);
      return Fail(ErrorFromErrno(error), INVALID_HANDLE_VALUE);
    }
  }
  if (fd >= 0) {
    // Made new: nothing was there to check.
  } else if (replace_link) {
    existed = ::lstat(r.host.c_str(), &before) == 0;
    if (existed && S_ISLNK(before.st_mode)) {
      if (::unlink(r.host.c_str()) != 0) return Fail(ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
      existed = false;
    }
    flags |= O_NOFOLLOW;
  } else {
    existed = ::stat(r.host.c_str(), &before) == 0;
  }
  if (existed) {
    if (S_ISDIR(before.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    if (!handles::SharingAllows({before.st_dev, before.st_ino}, access, share_mode)) {
      return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    // Windows refuses to truncate a read-only file even for its owner.
    if ((flags & (O_TRUNC | O_WRONLY | O_RDWR)) && (before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
  }
  if (fd < 0) fd = ::open(r.host.c_str(), flags, mode);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Fail(MissingError(r.host), INVALID_HANDLE_VALUE);
    if (error == EEXIST) return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
    if (error == ELOOP && replace_link) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    return Fail(ErrorFromErrno(error), INVALID_HANDLE_VALUE);
  }
  // A file this open made new (O_EXCL succeeded) is no folder and had no
  // other opens: it needs no look at what it is. Anything else is looked at
  // through the descriptor, which names what was really opened.
  const bool made = !existed && (flags & O_CREAT) && fd_made_new;
  std::optional<handles::FileId> id;
  if (!made) {
    struct stat after;
    if (::fstat(fd, &after) != 0 || S_ISDIR(after.st_mode)) {
      ::close(fd);
      return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    id = handles::FileId{after.st_dev, after.st_ino};
  }
  // A new file is marked for archiving, whatever else it is given; with
  // that mark alone it needs no extended attribute.
  const DWORD extended =
      (flags_and_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE;
  const bool plain = extended == attributes::DefaultExtended(false);
  if (!existed && !plain) (void)attributes::StoreExtended(r.host.c_str(), extended, false);
  auto open = std::make_shared<handles::OpenFile>(fd, access, share_mode);
  open->created_plain = made && plain && !(flags_and_attributes & FILE_ATTRIBUTE_READONLY);
  handles::AddOpen(*open, id);
  sharing.unlock();
  HANDLE handle = handles::Register(std::move(open));
  // Like Windows, opening over an existing file with a disposition that may
  // create says so in the last error, while succeeding.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return handle;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, void* /*security*/, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE /*template_file*/) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return OpenResolved(paths::Resolve(path), access, share_mode, disposition, flags_and_attributes, false);
}

BOOL OutputPathStaysInA(LPCSTR folder, LPCSTR path) {
  if (folder == nullptr || path == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const paths::Resolution r = paths::ResolveOutput(path, folder);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, FALSE);
  return TRUE;
}

HANDLE CreateOutputFileA(LPCSTR folder, LPCSTR path, DWORD access, DWORD share_mode, DWORD flags_and_attributes) {
  if (folder == nullptr || path == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return OpenResolved(paths::ResolveOutput(path, folder), access, share_mode, CREATE_ALWAYS, flags_and_attributes,
                      true);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read, void* overlapped) {
  if (read != nullptr) *read = 0;
  const auto open = FileOf(file);
  if (!open) return FALSE;
  if (!(open->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const std::optional<off_t> at = PositionOf(overlapped);
  auto* out = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < to_read) {
    const ssize_t n = at ? ::pread(open->fd, out + done, to_read - done, *at + done)
                         : ::read(open->fd, out + done, to_read - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (read != nullptr) *read = done;
      return Fail(ErrorFromErrno(errno), FALSE);
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  // As on Windows, a read at a given position that finds the end of the file
  // before any byte fails.
  if (at && done == 0 && to_read > 0) return Fail(ERROR_HANDLE_EOF, FALSE);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, DWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  const auto open = FileOf(file);
  if (!open) return FALSE;
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const std::optional<off_t> at = PositionOf(overlapped);
  const auto* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < to_write) {
    const ssize_t n = at ? ::pwrite(open->fd, in + done, to_write - done, *at + done)
                         : ::write(open->fd, in + done, to_write - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written != nullptr) *written = done;
      return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT, FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  const auto open = FileOf(file);
  if (!open) return INVALID_SET_FILE_POINTER;
  // Without a high part the distance is a signed 32-bit value; with one the
  // two form a signed 64-bit value.
  const std::int64_t move =
      distance_high != nullptr
          ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distance_high)) << 32) |
                                      static_cast<std::uint32_t>(distance))
          : distance;
  // The new position is worked out first, so that a move Windows refuses
  // leaves the file pointer where it was.
  std::int64_t base = 0;
  switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT: base = ::lseek(open->fd, 0, SEEK_CUR); break;
    case FILE_END: {
      struct stat st;
      base = ::fstat(open->fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (base < 0) return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  if (move < -base) return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  const std::int64_t target = base + move;
  // Without a high part the caller can only see a 32-bit position.
  if (distance_high == nullptr && target > std::int64_t{std::numeric_limits<std::uint32_t>::max()} - 1) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  const off_t position = ::lseek(open->fd, static_cast<off_t>(target), SEEK_SET);
  if (position < 0) return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
  // A valid low part may equal INVALID_SET_FILE_POINTER; callers then look
  // at the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  const auto open = FileOf(file);
  if (!open) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(open->fd, &st) != 0) return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size_high != nullptr) *size_high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE handle) {
  if (!handles::Close(handle)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

}  // namespace win
