// Inside the platform layer: the Windows attributes of a host file.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/Windows.h"

namespace win::attributes {

// The attributes of the host file at `host_path` whose stat is `st`.
DWORD Of(const char* host_path, const struct stat& st);
// The attributes of a folder whose extended attribute holds `stored`.
DWORD OfFolder(std::optional<DWORD> stored);
// What the extended attribute of `host_path` holds; nullopt when there is
// none (or the file system keeps none).
std::optional<DWORD> ReadExtended(const char* host_path);
// The flags kept in the extended attribute that a file or folder without
// one has: the archive flag for a file, none for a folder.
DWORD DefaultExtended(bool folder);
// Records hidden, system and archive (and read-only, for a folder) in the
// extended attribute; false when the file system refuses.
bool StoreExtended(const char* host_path, DWORD attributes, bool folder);
// The same for the open file `fd`, which is no folder.
bool StoreExtended(int fd, DWORD attributes);
// The permission bits of a file of mode `mode` once given `attributes`:
// read-only takes every write bit away, and clearing it gives the owner
// write permission back; execute bits as WithExecuteBitsOf says.
mode_t FileModeFor(mode_t mode, DWORD attributes);
// `mode` with the execute bits of the Unix mode that the high half of
// `attributes` holds, as the umask allows; unchanged when that half is not
// the mode of a regular file.
mode_t WithExecuteBitsOf(mode_t mode, DWORD attributes);

}  // namespace win::attributes
