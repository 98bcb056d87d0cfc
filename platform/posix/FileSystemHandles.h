// Inside the platform layer: the handles that CreateFileA and FindFirstFileA
// give out, and the table of share modes of the files this process has open.
//
// A handle is a small number (a multiple of 4, as on Windows) that names an
// object in a table, so a stale or made-up handle is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced. Share modes are kept
// for the files this process opened through CreateFileA; the host has no
// mandatory share modes, so other processes and other ways of opening a file
// do not see them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/Windows.h"

namespace win::handles {

class Object {
 public:
  virtual ~Object() = default;
};

// The identity of a host file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Takes ownership; returns the new handle.
HANDLE Register(std::shared_ptr<Object> object);
// The object a handle names, nullptr when the handle is unknown or of another kind.
template <typename T>
std::shared_ptr<T> Get(HANDLE handle);
// Forgets the handle (its object goes when the last user lets go); false when unknown.
bool Close(HANDLE handle);

std::shared_ptr<Object> GetObject(HANDLE handle);

template <typename T>
std::shared_ptr<T> Get(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(GetObject(handle));
}

// A file opened by CreateFileA. Closing it takes its share mode out of the
// table and closes the host descriptor.
struct OpenFile : Object {
  OpenFile(int fd, DWORD access, DWORD share) : fd(fd), access(access), share(share) {}
  ~OpenFile() override;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd;
  DWORD access;  // GENERIC_READ and/or GENERIC_WRITE as asked for
  DWORD share;   // FILE_SHARE_* as asked for
  // This open made the file with no extended attribute and the host's usual
  // permissions (writable, no execute bit), so that finishing it needs no
  // look at what it has. Cleared once the layer changes either.
  bool created_plain = false;
};

// Share-mode bookkeeping. Callers hold SharingLock() from the check until the
// file is open and added, so two threads cannot both pass the check.
std::unique_lock<std::mutex> SharingLock();
// REQUIRES: SharingLock() held. Whether a new open with `access` and `share`
// fits with every open of the same file.
bool SharingAllows(const FileId& id, DWORD access, DWORD share);
// REQUIRES: SharingLock() held. Whether the file may be deleted now.
bool DeleteAllowed(const FileId& id);
// REQUIRES: SharingLock() held. Adds the open `file` of the file `id`. A file
// this open has just made needs no identity yet (`id` empty): nothing else
// had it open, and its identity is looked up from its descriptor only when a
// later open or delete asks, which saves a call per new file.
void AddOpen(const OpenFile& file, std::optional<FileId> id);
// Takes the lock itself.
void RemoveOpen(const OpenFile& file);

}  // namespace win::handles
