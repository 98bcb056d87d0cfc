// The registry and settings files: the system's own. A settings file named
// without a folder is in the Windows folder, which for a testing root is the
// root's own.
#include <string>

#include "platform/win32/Api.h"

namespace win {

namespace {

::HKEY ToSystem(HKEY key) { return reinterpret_cast<::HKEY>(key); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM sam, HKEY* result) {
  ::HKEY opened = nullptr;
  const LSTATUS status = ::RegOpenKeyExA(ToSystem(key), sub_key, options, sam, &opened);
  if (result != nullptr) *result = reinterpret_cast<HKEY>(opened);
  return status;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options, REGSAM sam,
                        void* security, HKEY* result, DWORD* disposition) {
  ::HKEY created = nullptr;
  ::DWORD how = 0;
  const LSTATUS status = ::RegCreateKeyExA(ToSystem(key), sub_key, reserved, key_class, options, sam,
                                           static_cast<LPSECURITY_ATTRIBUTES>(security), &created, &how);
  if (result != nullptr) *result = reinterpret_cast<HKEY>(created);
  if (disposition != nullptr) *disposition = how;
  return status;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  (void)reserved;
  ::DWORD value_type = 0;
  ::DWORD value_size = size != nullptr ? *size : 0;
  const LSTATUS status = ::RegQueryValueExA(ToSystem(key), value_name, nullptr, &value_type, data,
                                            size != nullptr ? &value_size : nullptr);
  if (type != nullptr) *type = value_type;
  if (size != nullptr) *size = value_size;
  return status;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return ::RegSetValueExA(ToSystem(key), value_name, reserved, type, data, size);
}

LSTATUS RegCloseKey(HKEY key) { return ::RegCloseKey(ToSystem(key)); }

LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name) { return ::RegDeleteValueA(ToSystem(key), value_name); }

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) { return ::RegDeleteKeyA(ToSystem(key), sub_key); }

namespace {

// A bare file name stays bare (the system looks in its Windows folder);
// under a testing root it is put in the root's Windows folder instead.
std::string ProfilePath(LPCSTR file_name) {
  const std::string name = file_name != nullptr ? file_name : "";
  if (name.find_first_of("\\/:") == std::string::npos && win32::Native("C:\\") != "C:\\") {
    return win32::Native(("C:\\Windows\\" + name).c_str());
  }
  return win32::Native(file_name);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
  return ::GetPrivateProfileStringA(section, key, default_value, buffer, size, ProfilePath(file_name).c_str());
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
  return ::WritePrivateProfileStringA(section, key, value, ProfilePath(file_name).c_str());
}

}  // namespace win
