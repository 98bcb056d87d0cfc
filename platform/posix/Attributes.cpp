// File attributes over a host file system that has none of its own.
//
// Read-only is the absence of every write permission bit of a file: setting it
// clears them, clearing it gives the owner write permission back. A folder
// keeps its permissions (on Windows read-only does not stop changes inside a
// folder, on the host it would), so a folder's read-only flag lives with the
// others. Hidden, system and archive are kept in the extended attribute
// user.DOSATTRIB as the text "0x" and hex digits, the form Samba and Wine also
// read; where the file system refuses extended attributes they are dropped
// without an error, as the files would be on a FAT volume without them.
// Windows marks every file it creates for archiving, so a file without the
// extended attribute has the archive flag and nothing else, and a file whose
// flags are taken away keeps an attribute of "0x0"; a folder without it has
// none of them. A file the layer has just created has no such attribute, so
// giving it the archive flag alone right after changes nothing. Directory
// comes from the host.
//
// Windows reads only the low half of an attribute value. ZIP archives made
// on Unix carry the file's Unix mode in the high half of the attributes they
// store, and the extraction component passes that half on for such archives
// only; a value whose high half is the mode of a regular file gives the file
// that mode's execute bits, so an extracted script or program runs. Nothing
// else of the mode is taken: the umask limits the bits, and set-user-ID,
// set-group-ID and sticky never come from an archive.
#include "platform/posix/Attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/posix/FileSystemHandles.h"
#include "platform/posix/FileTimes.h"
#include "platform/posix/FolderCache.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace attributes {

namespace {

constexpr const char* kXattrName = "user.DOSATTRIB";
constexpr DWORD kExtendedFile = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kExtendedFolder = kExtendedFile | FILE_ATTRIBUTE_READONLY;

}  // namespace

std::optional<DWORD> ReadExtended(const char* host_path) {
  char text[32] = {};
  const ssize_t length = ::getxattr(host_path, kXattrName, text, sizeof text - 1);
  if (length <= 0) return std::nullopt;
  text[length] = '\0';
  return static_cast<DWORD>(std::strtoul(text, nullptr, 16));
}

DWORD Of(const char* host_path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return OfFolder(ReadExtended(host_path));
  DWORD result = ReadExtended(host_path).value_or(DefaultExtended(false)) & kExtendedFile;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) result |= FILE_ATTRIBUTE_READONLY;
  return result == 0 ? FILE_ATTRIBUTE_NORMAL : result;
}

DWORD OfFolder(std::optional<DWORD> stored) {
  return (stored.value_or(DefaultExtended(true)) & kExtendedFolder) | FILE_ATTRIBUTE_DIRECTORY;
}

DWORD DefaultExtended(bool folder) { return folder ? 0 : FILE_ATTRIBUTE_ARCHIVE; }

bool StoreExtended(const char* host_path, DWORD attributes, bool folder) {
  if (attributes == DefaultExtended(folder)) {
    return ::removexattr(host_path, kXattrName) == 0 || errno == ENODATA;
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes));
  return ::setxattr(host_path, kXattrName, text, static_cast<std::size_t>(length), 0) == 0;
}

bool StoreExtended(int fd, DWORD attributes) {
  if (attributes == DefaultExtended(false)) return ::fremovexattr(fd, kXattrName) == 0 || errno == ENODATA;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes));
  return ::fsetxattr(fd, kXattrName, text, static_cast<std::size_t>(length), 0) == 0;
}

mode_t FileModeFor(mode_t mode, DWORD attributes) {
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  mode &= 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~writable;
  } else if ((mode & writable) == 0) {
    mode |= S_IWUSR;
  }
  return WithExecuteBitsOf(mode, attributes);
}

mode_t WithExecuteBitsOf(mode_t mode, DWORD attributes) {
  const mode_t unix_mode = static_cast<mode_t>(attributes >> 16);
  if ((unix_mode & S_IFMT) != S_IFREG) return mode;
  constexpr mode_t kExecute = S_IXUSR | S_IXGRP | S_IXOTH;
  if ((unix_mode & kExecute) == 0) return mode & ~kExecute;
  // The umask can only be read by setting it; it is put back at once. The
  // layer runs on one thread, so no file is created in between.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  return (mode & ~kExecute) | (unix_mode & kExecute & ~umask);
}

}  // namespace attributes

namespace {

// Stats the resolved path `r`; sets the last error on failure.
bool StatResolved(const paths::Resolution& r, struct stat& st) {
  if (::stat(r.host.c_str(), &st) == 0) return true;
  const int error = errno;
  if (error == ENOENT) {
    struct stat parent;
    const bool parent_is_folder = ::stat(r.host.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
    return Fail(parent_is_folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, false);
  }
  return Fail(ErrorFromErrno(error), false);
}

// Resolves and stats `path`; sets the last error on failure.
bool StatWindowsPath(LPCSTR path, paths::Resolution& r, struct stat& st) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, false);
  r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, false);
  return StatResolved(r, st);
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  // Callers ask this of the folder they are about to write in, once per
  // file: a folder the cache holds is answered from what it keeps.
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
  const paths::cache::OneCall one_call;
  const paths::Resolution r = paths::Resolve(path);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, INVALID_FILE_ATTRIBUTES);
  {
    paths::cache::Session session;
    if (paths::cache::Session::FolderFacts* facts = session.usable() ? session.Facts(r.host.string()) : nullptr) {
      if (!facts->extended) facts->extended = attributes::ReadExtended(r.host.c_str());
      return attributes::OfFolder(*facts->extended);
    }
  }
  struct stat st;
  if (!StatResolved(r, st)) return INVALID_FILE_ATTRIBUTES;
  return attributes::Of(r.host.c_str(), st);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD wanted) {
  paths::Resolution r;
  struct stat st;
  if (!StatWindowsPath(path, r, st)) return FALSE;
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder) {
    const mode_t mode = attributes::FileModeFor(st.st_mode, wanted);
    if (mode != (st.st_mode & 07777) && ::chmod(r.host.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  }
  // A file system without extended attributes loses these flags, as a
  // volume without them would; that is not an error.
  const DWORD extended = wanted & (folder ? attributes::kExtendedFolder : attributes::kExtendedFile);
  (void)attributes::StoreExtended(r.host.c_str(), extended, folder);
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, void* info, DWORD size) {
  if (info_class != FileBasicInfo || info == nullptr || size < sizeof(FILE_BASIC_INFO)) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const auto open = handles::Get<handles::OpenFile>(file);
  if (!open) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  const auto& basic = *static_cast<const FILE_BASIC_INFO*>(info);
  // Windows reads 0 as "leave it" and -1 as "stop updating it", which the
  // host cannot do; both leave the time alone. The host keeps no settable
  // creation or change time.
  const auto pick = [](std::int64_t time) {
    return time <= 0 ? timespec{0, UTIME_OMIT}
                     : filetimes::ToTimespec(filetimes::FromTicks(static_cast<std::uint64_t>(time)));
  };
  if (basic.LastAccessTime > 0 || basic.LastWriteTime > 0) {
    const timespec times[2] = {pick(basic.LastAccessTime), pick(basic.LastWriteTime)};
    if (::futimens(open->fd, times) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  }
  const DWORD wanted = basic.FileAttributes;
  if (wanted == 0) return TRUE;
  // A file this handle made is writable, has no execute bit and no extended
  // attribute: what most files are to become, at no cost to look.
  const bool plain = open->created_plain;
  const bool keeps_mode = !(wanted & FILE_ATTRIBUTE_READONLY) &&
                          attributes::WithExecuteBitsOf(0, wanted) == 0;
  if (!plain || !keeps_mode) {
    struct stat st;
    if (::fstat(open->fd, &st) != 0) return Fail(ErrorFromErrno(errno), FALSE);
    const mode_t mode = attributes::FileModeFor(st.st_mode, wanted);
    if (mode != (st.st_mode & 07777) && ::fchmod(open->fd, mode) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  }
  const DWORD extended = wanted & attributes::kExtendedFile;
  if (!plain || extended != attributes::DefaultExtended(false)) (void)attributes::StoreExtended(open->fd, extended);
  open->created_plain = plain && keeps_mode && extended == attributes::DefaultExtended(false);
  return TRUE;
}

}  // namespace win
