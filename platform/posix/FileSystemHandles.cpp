// The handle table and the share-mode table of this process (see
// FileSystemHandles.h).
#include "platform/posix/FileSystemHandles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace win::handles {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::uintptr_t next = 0x100;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

struct OpenRecord {
  const OpenFile* file;
  std::optional<FileId> id;  // looked up from file->fd on first need
  DWORD access;
  DWORD share;
};

struct SharingTable {
  std::mutex mutex;
  std::vector<OpenRecord> opens;
};

SharingTable& Sharing() {
  static SharingTable table;
  return table;
}

}  // namespace

OpenFile::~OpenFile() {
  // Out of the table first: a lookup of its identity must never meet a
  // descriptor number that has already gone to another file.
  RemoveOpen(*this);
  ::close(fd);
}

HANDLE Register(std::shared_ptr<Object> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> GetObject(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

bool Close(HANDLE handle) {
  std::shared_ptr<Object> object;
  HandleTable& table = Table();
  {
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
  }
  // The object is released outside the lock: its destructor may take the
  // sharing lock.
  object.reset();
  return true;
}

std::unique_lock<std::mutex> SharingLock() { return std::unique_lock(Sharing().mutex); }

namespace {

// Whether `open` is of the file `id`, looking its identity up when it has
// none yet. REQUIRES: SharingLock() held.
bool IsOf(OpenRecord& open, const FileId& id) {
  if (!open.id) {
    struct stat st;
    if (::fstat(open.file->fd, &st) != 0) return false;
    open.id = FileId{st.st_dev, st.st_ino};
  }
  return *open.id == id;
}

}  // namespace

bool SharingAllows(const FileId& id, DWORD access, DWORD share) {
  const bool reads = access & GENERIC_READ;
  const bool writes = access & GENERIC_WRITE;
  return std::none_of(Sharing().opens.begin(), Sharing().opens.end(), [&](OpenRecord& open) {
    if (!IsOf(open, id)) return false;
    const bool other_reads = open.access & GENERIC_READ;
    const bool other_writes = open.access & GENERIC_WRITE;
    return (reads && !(open.share & FILE_SHARE_READ)) || (writes && !(open.share & FILE_SHARE_WRITE)) ||
           (other_reads && !(share & FILE_SHARE_READ)) || (other_writes && !(share & FILE_SHARE_WRITE));
  });
}

bool DeleteAllowed(const FileId& id) {
  return std::all_of(Sharing().opens.begin(), Sharing().opens.end(),
                     [&](OpenRecord& open) { return !IsOf(open, id) || (open.share & FILE_SHARE_DELETE); });
}

void AddOpen(const OpenFile& file, std::optional<FileId> id) {
  Sharing().opens.push_back({&file, id, file.access, file.share});
}

void RemoveOpen(const OpenFile& file) {
  auto lock = SharingLock();
  auto& opens = Sharing().opens;
  const auto it = std::find_if(opens.begin(), opens.end(), [&](const OpenRecord& open) { return open.file == &file; });
  if (it != opens.end()) opens.erase(it);
}

}  // namespace win::handles
