// Resources. The program's own RCDATA blobs and string tables are embedded
// and registered at build time, as on the emulated machine (the program's
// module answers from them); another executable is loaded by the system as
// a data file and read through the system's functions.
//
// HRSRC and HGLOBAL of the program's own resources point at records of this
// unit; those of a loaded module are the system's.
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/Api.h"

namespace win {

namespace {

struct ResourceRecord {
  const void* data;
  DWORD size;
};

struct OwnResources {
  std::mutex mutex;
  std::deque<ResourceRecord> records;
  std::map<std::string, ResourceRecord*> rcdata_by_name;  // names in capitals
  std::map<UINT, const char*> strings;
};

OwnResources& Own() {
  static OwnResources own;
  return own;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool IsIntResource(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

// "#12" and MAKEINTRESOURCE(12) name the same resource.
std::string OwnName(LPCSTR name) {
  if (IsIntResource(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  if (name[0] == '#' && name[1] != '\0') {
    unsigned long value = 0;
    const char* p = name + 1;
    while (*p >= '0' && *p <= '9' && value <= 0xFFFF) value = value * 10 + static_cast<unsigned long>(*p++ - '0');
    if (*p == '\0' && value <= 0xFFFF) return "#" + std::to_string(value);
  }
  return UpperAscii(name);
}

}  // namespace

void RegisterStringTable(const StringTableEntry* entries, std::size_t count) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  for (std::size_t i = 0; i < count; ++i) own.strings[entries[i].id] = entries[i].text;
}

void RegisterRcData(const char* name, const void* data, DWORD size) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  auto [it, added] = own.rcdata_by_name.try_emplace(UpperAscii(name), nullptr);
  if (added) {
    own.records.push_back(ResourceRecord{data, size});
    it->second = &own.records.back();
  } else {
    *it->second = ResourceRecord{data, size};
  }
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (module != nullptr) return reinterpret_cast<HRSRC>(::FindResourceA(reinterpret_cast<::HMODULE>(module), name, type));
  if (!IsIntResource(type) || reinterpret_cast<std::uintptr_t>(type) != 10) {
    ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  auto it = own.rcdata_by_name.find(OwnName(name));
  if (it == own.rcdata_by_name.end()) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(it->second);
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
  std::string text;
  {
    OwnResources& own = Own();
    std::lock_guard lock(own.mutex);
    auto it = own.strings.find(id);
    if (it != own.strings.end()) text = it->second;
  }
  if (text.empty()) {
    ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Cut to buffer_max - 1 bytes without splitting a UTF-8 sequence.
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(buffer_max - 1));
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  text.copy(buffer, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE reserved, DWORD flags) {
  const std::string native = win32::Native(file_name);
  return reinterpret_cast<HMODULE>(::LoadLibraryExA(file_name != nullptr ? native.c_str() : nullptr, reserved, flags));
}

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(reinterpret_cast<::HMODULE>(module)); }

}  // namespace win
