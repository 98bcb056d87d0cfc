// Resources, through the system's own functions. The program's resources
// are in its executable's resource section, put there by the resource
// compiler from what cmake/VrResources.cmake writes, so the program's own
// module (a null HMODULE) is the executable's; another executable is loaded
// by the system as a data file.
#include "platform/win32/Api.h"

namespace win {

namespace {

::HMODULE ModuleOf(HMODULE module) {
  return module != nullptr ? reinterpret_cast<::HMODULE>(module) : ::GetModuleHandleW(nullptr);
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(::FindResourceA(ModuleOf(module), name, type));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A resource's HGLOBAL is its address in the mapped image.
  return ::LockResource(::LoadResource(ModuleOf(module), reinterpret_cast<::HRSRC>(resource)));
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return ::SizeofResource(ModuleOf(module), reinterpret_cast<::HRSRC>(resource));
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int buffer_max) {
  if (buffer == nullptr || buffer_max <= 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ::LoadStringA(reinterpret_cast<::HINSTANCE>(ModuleOf(module)), id, buffer, buffer_max);
}

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE reserved, DWORD flags) {
  const std::string native = win32::Native(file_name);
  return reinterpret_cast<HMODULE>(::LoadLibraryExA(file_name != nullptr ? native.c_str() : nullptr, reserved, flags));
}

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(reinterpret_cast<::HMODULE>(module)); }

}  // namespace win
