// The system's reason on POSIX hosts. The platform layer speaks Windows'
// error codes and texts, which scripts written for either build may match,
// so they stay; a user of this host knows the same failure by its errno
// text, which follows in brackets for the codes that have one.
#include <cerrno>
#include <cstring>

#include "platform/Windows.h"
#include "tools/Messages.h"

namespace vr_unzip {

namespace {

// The errno whose text a user of this host knows for the code, 0 for none.
int FamiliarErrno(std::uint32_t code) {
  switch (code) {
    case win::ERROR_FILE_NOT_FOUND:
    case win::ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case win::ERROR_ACCESS_DENIED:
      return EACCES;
    case win::ERROR_WRITE_PROTECT:
      return EROFS;
    case win::ERROR_DISK_FULL:
      return ENOSPC;
    case win::ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case win::ERROR_FILE_EXISTS:
    case win::ERROR_ALREADY_EXISTS:
      return EEXIST;
    case win::ERROR_DIRECTORY:
      return ENOTDIR;
    case win::ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case win::ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    default:
      return 0;
  }
}

}  // namespace

std::string SystemReason(std::uint32_t code) {
  std::string text = win::SysErrorMessage(code);
  if (text.empty()) text = "system error " + std::to_string(code);
  if (const int familiar = FamiliarErrno(code)) text += std::string(" (") + std::strerror(familiar) + ")";
  return text;
}

}  // namespace vr_unzip
