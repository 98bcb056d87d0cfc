// Resources: the program's own (OwnResources.h) and those of another
// executable loaded as a data file (read from its PE image by PeImage, never
// run). HRSRC handles point at records in deques, whose addresses stay put
// while later records are added.
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ComText.h"
#include "platform/posix/OwnResources.h"
#include "platform/posix/Paths.h"
#include "platform/posix/PeImage.h"
#include "platform/Windows.h"

namespace win {

namespace {

using ResourceRecord = own_resources::Record;
using own_resources::IsIntResource;

// A module loaded with LOAD_LIBRARY_AS_DATAFILE; its HMODULE is its address.
struct DataModule {
  std::unique_ptr<PeImage> image;
  std::deque<std::vector<std::uint8_t>> blobs;  // bytes handed out by FindResourceA
  std::deque<ResourceRecord> records;
};

struct DataModules {
  std::mutex mutex;
  std::set<DataModule*> live;
};

DataModules& Modules() {
  static DataModules modules;
  return modules;
}

// The module behind a handle that LoadLibraryExA returned and FreeLibrary has
// not yet freed; nullptr for anything else.
// REQUIRES: Modules().mutex held.
DataModule* LiveModule(HMODULE module) {
  auto* candidate = reinterpret_cast<DataModule*>(module);
  return Modules().live.count(candidate) ? candidate : nullptr;
}

// A resource type or name as Windows passes it: a number in the pointer
// itself (MAKEINTRESOURCE), "#123" for the same number, or a text.
ResourceKey KeyOf(LPCSTR name) {
  if (const auto number = own_resources::NumberOf(name)) return ResourceKey::Number(*number);
  return ResourceKey::Text(Utf8ToUtf16(name));
}

}  // namespace

// ---------------------------------------------------------------------------
// Finding and reading resources
// ---------------------------------------------------------------------------

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (module == nullptr) {
    // The program itself carries RCDATA only.
    if (!IsIntResource(type) || type != RT_RCDATA) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return nullptr;
    }
    const ResourceRecord* record = own_resources::FindRcData(name);
    if (record == nullptr) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(record));
  }

  std::lock_guard lock(Modules().mutex);
  DataModule* loaded = LiveModule(module);
  if (loaded == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto blob = loaded->image->FindResource(KeyOf(type), KeyOf(name));
  if (!blob) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The bytes are read once per lookup and stay with the module until
  // FreeLibrary, as a mapped image's would.
  std::vector<std::uint8_t> bytes;
  if (!loaded->image->ReadBlob(*blob, bytes)) {
    SetLastError(ERROR_READ_FAULT);
    return nullptr;
  }
  loaded->blobs.push_back(std::move(bytes));
  loaded->records.push_back(ResourceRecord{loaded->blobs.back().data(), blob->size});
  return reinterpret_cast<HRSRC>(&loaded->records.back());
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<const ResourceRecord*>(resource)->data;
}

const void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const ResourceRecord*>(resource)->size;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int buffer_max) {
  if (buffer == nullptr || buffer_max <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = '\0';
  std::string text;
  if (module == nullptr) {
    text = own_resources::String(id);
  } else {
    std::lock_guard lock(Modules().mutex);
    DataModule* loaded = LiveModule(module);
    if (loaded == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (auto found = loaded->image->LoadString(id)) text = Utf16ToUtf8(*found);
  }
  // An empty entry is how a string table says "no string".
  if (text.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  return own_resources::CopyString(text, buffer, buffer_max);
}

// ---------------------------------------------------------------------------
// Other executables as data files
// ---------------------------------------------------------------------------

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE, DWORD flags) {
  // Nothing of another program may run here, so only a data-file load is
  // possible.
  if (file_name == nullptr || (flags & LOAD_LIBRARY_AS_DATAFILE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  paths::Resolution where = paths::Resolve(file_name);
  if (where.error != ERROR_SUCCESS) {
    SetLastError(where.error);
    return nullptr;
  }
  auto source = OpenFileSource(where.host.string());
  if (!source) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto image = PeImage::Open(std::move(source));
  if (!image) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto* loaded = new DataModule{std::move(image), {}, {}};
  std::lock_guard lock(Modules().mutex);
  Modules().live.insert(loaded);
  return reinterpret_cast<HMODULE>(loaded);
}

BOOL FreeLibrary(HMODULE module) {
  std::unique_ptr<DataModule> loaded;
  {
    std::lock_guard lock(Modules().mutex);
    loaded.reset(LiveModule(module));
    if (!loaded) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Modules().live.erase(loaded.get());
  }
  return TRUE;
}

}  // namespace win
