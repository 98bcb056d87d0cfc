// Replacing a file atomically: the new bytes go to a temporary file in the
// target's folder, are flushed to disk, and the temporary file is renamed over
// the target, so a reader sees the old file or the new one, never half of
// either. The callers differ in how the new file's permissions are set, in
// whether the folder is flushed too, and in how they name failures; those
// choices are theirs and travel in `AtomicReplace`.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/posix/LastError.h"

namespace win {

struct AtomicReplace {
  // The temporary file. It must lie in the target's folder, or the rename
  // would not be atomic; a caller that cleans up after a crashed writer must
  // know its name.
  std::filesystem::path temp;
  // Permission bits of the new file.
  mode_t mode = 0644;
  // True: the new file gets exactly `mode`, whatever the process umask (a
  // rewrite that keeps the old file's permissions). False: the umask applies,
  // as to any new file.
  bool exact_mode = false;
  // True: the folder is flushed after the rename, so the rename itself
  // survives a power cut.
  bool sync_folder = false;
  // The Windows code for the errno of a failing step.
  DWORD (*error_of)(int) = ErrorFromWriteErrno;
};

// ".<name>.<pid>.tmp" beside `host`: hidden from a listing, and one per
// process, so two processes saving the same file never share it.
std::filesystem::path HiddenTempBeside(const std::filesystem::path& host);

// Writes `bytes` to `how.temp` and renames it over `host`. ERROR_SUCCESS, or
// the code of the first failing step, in which case the temporary file is
// removed and `host` is as it was.
DWORD ReplaceFileAtomically(const std::filesystem::path& host, std::string_view bytes, const AtomicReplace& how);

}  // namespace win
