// What the system says about itself: its version, its Windows folder, the
// temporary folder, the running program's path, and a millisecond clock.
//
// The version follows the platform family in the machine's settings: the
// Windows 95 family reports 4.0 build 950, the NT family NT 4.0 build 1381
// with Service Pack 6, the newest members of each family a program written
// for both would have met.
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/posix/LastError.h"
#include "platform/MachineRoot.h"
#include "platform/posix/Paths.h"

namespace win {

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  const DWORD platform = machine::PlatformId();
  info->dwMajorVersion = 4;
  info->dwMinorVersion = 0;
  info->dwPlatformId = platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (platform == VER_PLATFORM_WIN32_WINDOWS) {
    // The Windows 95 family repeats the version in the build number's high word.
    info->dwBuildNumber = 0x040003B6;
  } else {
    info->dwBuildNumber = 1381;
    std::strcpy(info->szCSDVersion, "Service Pack 6");
  }
  return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  machine::Root();  // the folder exists once the root has its layout
  return paths::CopyOut("C:\\Windows", buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char* host = std::getenv("TMPDIR");
  std::error_code ec;
  std::filesystem::path folder = host != nullptr && *host != '\0' ? host : "/tmp";
  folder = std::filesystem::absolute(folder, ec);
  std::string text = machine::WindowsPathOf(folder);
  if (ec || text.empty()) return Fail(ERROR_PATH_NOT_FOUND, DWORD{0});
  if (!text.ends_with('\\')) text += '\\';
  return paths::CopyOut(text, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr) return Fail(ERROR_INVALID_HANDLE, DWORD{0});
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(ERROR_FILE_NOT_FOUND, DWORD{0});
  const std::string text = machine::WindowsPathOf(program);
  if (text.empty()) return Fail(ERROR_FILE_NOT_FOUND, DWORD{0});
  if (buffer == nullptr || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
  // As Windows does: a buffer that is too small gets as much as fits, zero
  // terminated, and the result is its whole size.
  if (text.size() >= size) {
    text.copy(buffer, size - 1);
    buffer[size - 1] = '\0';
    return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

DWORD GetTickCount() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  return static_cast<DWORD>(ms);  // wraps at 2^32 as on Windows
}

}  // namespace win
