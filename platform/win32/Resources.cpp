// Resources. The program's own RCDATA blobs and string tables are embedded
// and registered at build time, as on the emulated machine
// (OwnResources.h, which the program's module answers from); another
// executable is loaded by the system as a data file and read through the
// system's functions.
//
// HRSRC and HGLOBAL of the program's own resources point at records of
// OwnResources; those of a loaded module are the system's.
#include <cstdint>
#include <string>

#include "platform/OwnResources.h"
#include "platform/win32/Api.h"

namespace win {

using ResourceRecord = own_resources::Record;

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (module != nullptr) return reinterpret_cast<HRSRC>(::FindResourceA(reinterpret_cast<::HMODULE>(module), name, type));
  if (!own_resources::IsIntResource(type) || reinterpret_cast<std::uintptr_t>(type) != 10) {
    ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const ResourceRecord* record = own_resources::FindRcData(name);
  if (record == nullptr) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(record));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (module != nullptr) {
    // A resource's HGLOBAL is its address in the mapped image.
    return ::LockResource(::LoadResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource)));
  }
  return reinterpret_cast<const ResourceRecord*>(resource)->data;
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (module != nullptr) return ::SizeofResource(reinterpret_cast<::HMODULE>(module), reinterpret_cast<::HRSRC>(resource));
  return reinterpret_cast<const ResourceRecord*>(resource)->size;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int buffer_max) {
  if (buffer == nullptr || buffer_max <= 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (module != nullptr) return ::LoadStringA(reinterpret_cast<::HINSTANCE>(module), id, buffer, buffer_max);
  buffer[0] = '\0';
  const std::string text = own_resources::String(id);
  if (text.empty()) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  return own_resources::CopyString(text, buffer, buffer_max);
}

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE reserved, DWORD flags) {
  const std::string native = win32::Native(file_name);
  return reinterpret_cast<HMODULE>(::LoadLibraryExA(file_name != nullptr ? native.c_str() : nullptr, reserved, flags));
}

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(reinterpret_cast<::HMODULE>(module)); }

}  // namespace win
