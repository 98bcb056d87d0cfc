// Version, folders of the system, the program's path and the tick count.
#include <cstring>

#include "platform/win32/Api.h"

namespace win {

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  static_assert(sizeof(OSVERSIONINFOA) == sizeof(::OSVERSIONINFOA));
  ::OSVERSIONINFOA system{};
  system.dwOSVersionInfoSize = sizeof system;
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!::GetVersionExA(&system)) return FALSE;
  info->dwMajorVersion = system.dwMajorVersion;
  info->dwMinorVersion = system.dwMinorVersion;
  info->dwBuildNumber = system.dwBuildNumber;
  info->dwPlatformId = system.dwPlatformId;
  std::memcpy(info->szCSDVersion, system.szCSDVersion, sizeof info->szCSDVersion);
  return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  // A testing root has its own Windows folder on its drive C:.
  if (win32::Native("C:\\") != "C:\\") return static_cast<UINT>(win32::CopyOut("C:\\Windows", buffer, size));
  return ::GetWindowsDirectoryA(buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) { return ::GetTempPathA(size, buffer); }

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  return ::GetModuleFileNameA(reinterpret_cast<::HMODULE>(module), buffer, size);
}

DWORD GetTickCount() { return ::GetTickCount(); }

}  // namespace win
