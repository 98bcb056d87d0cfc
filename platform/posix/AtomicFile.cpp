// The atomic file replace; see AtomicFile.h. A failure of the folder flush
// after the rename is not reported: the new file is already in place and
// readable, only its durability across a power cut is in doubt.
#include "platform/posix/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace win {

std::filesystem::path HiddenTempBeside(const std::filesystem::path& host) {
  return host.parent_path() / ('.' + host.filename().string() + '.' + std::to_string(::getpid()) + ".tmp");
}

DWORD ReplaceFileAtomically(const std::filesystem::path& host, std::string_view bytes, const AtomicReplace& how) {
  int fd = ::open(how.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, how.mode);
  if (fd < 0) return how.error_of(errno);
  DWORD error = ERROR_SUCCESS;
  while (!bytes.empty() && error == ERROR_SUCCESS) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = how.error_of(errno);
    } else {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (error == ERROR_SUCCESS && how.exact_mode && ::fchmod(fd, how.mode) != 0) error = how.error_of(errno);
  if (error == ERROR_SUCCESS && ::fsync(fd) != 0) error = how.error_of(errno);
  if (::close(fd) != 0 && error == ERROR_SUCCESS) error = how.error_of(errno);
  if (error == ERROR_SUCCESS && ::rename(how.temp.c_str(), host.c_str()) != 0) error = how.error_of(errno);
  if (error != ERROR_SUCCESS) {
    ::unlink(how.temp.c_str());
    return error;
  }
  if (how.sync_folder) {
    int folder = ::open(host.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace win
