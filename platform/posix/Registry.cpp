// The registry functions over the registry file (RegistryFile.h). A key
// handle remembers only the key's path: every call reads the file afresh, so
// a process sees another's changes at once, and every change goes through
// the locked read-change-save of registry::Update.
//
// A handle keeps the access it was opened with, and each call checks it
// before anything else, as Windows does: a key opened with KEY_READ cannot
// be written through. The predefined roots allow everything.
//
// Key names are printable text, as on Windows: a name with a control
// character is refused with ERROR_INVALID_NAME, so no name can break the
// registry file's lines. Value names and data may hold anything; the file
// escapes what would break a line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "platform/posix/Paths.h"
#include "platform/posix/RegistryFile.h"
#include "platform/Windows.h"

namespace win {

namespace {

constexpr LSTATUS kErrorMoreData = 234;  // ERROR_MORE_DATA

// The rights within KEY_READ, KEY_WRITE and KEY_ALL_ACCESS that calls here
// need.
constexpr REGSAM kQueryValue = 0x0001;    // KEY_QUERY_VALUE
constexpr REGSAM kSetValue = 0x0002;      // KEY_SET_VALUE
constexpr REGSAM kCreateSubKey = 0x0004;  // KEY_CREATE_SUB_KEY

struct OpenKey {
  std::string path;
  REGSAM access;
};

struct KeyHandles {
  std::mutex mutex;
  std::set<OpenKey*> live;
};

KeyHandles& Handles() {
  static KeyHandles handles;
  return handles;
}

// The path of a predefined root or of a live handle, and the access it
// allows; false for anything else.
bool PathOf(HKEY key, std::string& path, REGSAM& access) {
  access = KEY_ALL_ACCESS;
  if (key == HKEY_CURRENT_USER) {
    path = "HKEY_CURRENT_USER";
    return true;
  }
  if (key == HKEY_LOCAL_MACHINE) {
    path = "HKEY_LOCAL_MACHINE";
    return true;
  }
  std::lock_guard lock(Handles().mutex);
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (!Handles().live.count(open)) return false;
  path = open->path;
  access = open->access;
  return true;
}

// `base` with the components of `sub_key` appended. Empty components (a
// leading, doubled or trailing '\') are skipped.
std::string Join(std::string base, LPCSTR sub_key) {
  std::string_view rest = sub_key == nullptr ? "" : sub_key;
  while (!rest.empty()) {
    std::size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    if (!part.empty()) base += '\\' + std::string(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return base;
}

// False when a component of `sub_key` holds a control character.
bool PrintableKeyName(LPCSTR sub_key) {
  for (const char* c = sub_key; c != nullptr && *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// The number of a value stored as "dword:" and eight hex digits.
std::optional<DWORD> NumberOf(const registry::Value& value) {
  const std::string& text = value.text;
  if (text.size() != 14 || !text.starts_with("dword:")) return std::nullopt;
  DWORD number = 0;
  for (std::size_t i = 6; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    number = (number << 4) | static_cast<DWORD>(digit);
  }
  return number;
}

HKEY NewHandle(std::string path, REGSAM access) {
  auto* open = new OpenKey{std::move(path), access};
  std::lock_guard lock(Handles().mutex);
  Handles().live.insert(open);
  return reinterpret_cast<HKEY>(open);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM access, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string base;
  REGSAM parent_access;
  if (!PathOf(key, base, parent_access)) return ERROR_INVALID_HANDLE;
  if (!PrintableKeyName(sub_key)) return ERROR_INVALID_NAME;
  std::string path = Join(base, sub_key);
  registry::Document document;
  if (LSTATUS error = static_cast<LSTATUS>(registry::Load(document)); error != ERROR_SUCCESS) return error;
  if (!document.Exists(path)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(std::move(path), access);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM access, void*, HKEY* result,
                        DWORD* disposition) {
  if (result == nullptr || sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string base;
  REGSAM parent_access;
  if (!PathOf(key, base, parent_access)) return ERROR_INVALID_HANDLE;
  if (!PrintableKeyName(sub_key)) return ERROR_INVALID_NAME;
  std::string path = Join(base, sub_key);
  bool created = false;
  LSTATUS error = static_cast<LSTATUS>(registry::Update([&](registry::Document& document) -> DWORD {
    created = !document.Exists(path);
    if (!created) return ERROR_SUCCESS;
    // Making a key is a change of the key it is made in.
    if ((parent_access & kCreateSubKey) == 0) return ERROR_ACCESS_DENIED;
    document.Ensure(path);
    return ERROR_SUCCESS;
  }));
  if (error != ERROR_SUCCESS) return error;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(path), access);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string path;
  REGSAM access;
  if (!PathOf(key, path, access)) return ERROR_INVALID_HANDLE;
  if ((access & kQueryValue) == 0) return ERROR_ACCESS_DENIED;
  registry::Document document;
  if (LSTATUS error = static_cast<LSTATUS>(registry::Load(document)); error != ERROR_SUCCESS) return error;
  const registry::Key* found = document.Find(path);
  const registry::Value* value = found ? registry::Document::FindValue(*found, value_name ? value_name : "") : nullptr;
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (!value->is_string) {
    // Values of types this layer does not write read as absent.
    const std::optional<DWORD> number = NumberOf(*value);
    if (!number) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = REG_DWORD;
    if (data != nullptr) {
      if (*size < 4) {
        *size = 4;
        return kErrorMoreData;
      }
      for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(*number >> (8 * i));
    }
    if (size != nullptr) *size = 4;
    return ERROR_SUCCESS;
  }

  const DWORD needed = static_cast<DWORD>(value->text.size() + 1);
  if (type != nullptr) *type = REG_SZ;
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  std::memcpy(data, value->text.c_str(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::string path;
  REGSAM access;
  if (!PathOf(key, path, access)) return ERROR_INVALID_HANDLE;
  if ((access & kSetValue) == 0) return ERROR_ACCESS_DENIED;
  // Only strings and numbers are kept; a number is stored as the export
  // format writes it, dword:0000002a.
  if (type == REG_DWORD) {
    if (data == nullptr || size != 4) return ERROR_INVALID_PARAMETER;
    const DWORD number = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                         (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
    return static_cast<LSTATUS>(registry::Update([&](registry::Document& document) -> DWORD {
      if (!document.Exists(path)) return ERROR_FILE_NOT_FOUND;
      registry::Key& target = document.Ensure(path);
      const std::string name = value_name ? value_name : "";
      auto& values = target.values;
      auto found = std::find_if(values.begin(), values.end(),
                                [&](const registry::Value& v) { return paths::EqualNoCase(v.name, name); });
      if (found == values.end()) {
        values.push_back(registry::Value{name, false, text});
      } else {
        found->is_string = false;
        found->text = text;
      }
      return ERROR_SUCCESS;
    }));
  }
  if (type != REG_SZ || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
  // The data may or may not include its terminating zero; the text ends at
  // the first zero either way.
  const char* text = reinterpret_cast<const char*>(data);
  const std::string value(text, size == 0 ? 0 : strnlen(text, size));
  return static_cast<LSTATUS>(registry::Update([&](registry::Document& document) -> DWORD {
    if (!document.Exists(path)) return ERROR_FILE_NOT_FOUND;  // the key vanished from the file
    registry::Document::SetString(document.Ensure(path), value_name ? value_name : "", value);
    return ERROR_SUCCESS;
  }));
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name) {
  std::string path;
  REGSAM access;
  if (!PathOf(key, path, access)) return ERROR_INVALID_HANDLE;
  if ((access & kSetValue) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = value_name ? value_name : "";
  return static_cast<LSTATUS>(registry::Update([&](registry::Document& document) -> DWORD {
    registry::Key* found = document.Find(path);
    if (found == nullptr) return ERROR_FILE_NOT_FOUND;
    auto& values = found->values;
    const auto kept = std::remove_if(values.begin(), values.end(),
                                     [&](const registry::Value& v) { return paths::EqualNoCase(v.name, name); });
    if (kept == values.end()) return ERROR_FILE_NOT_FOUND;
    values.erase(kept, values.end());
    return ERROR_SUCCESS;
  }));
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  if (sub_key == nullptr || *sub_key == '\0') return ERROR_INVALID_PARAMETER;
  std::string base;
  REGSAM parent_access;
  if (!PathOf(key, base, parent_access)) return ERROR_INVALID_HANDLE;
  if (!PrintableKeyName(sub_key)) return ERROR_INVALID_NAME;
  const std::string path = Join(base, sub_key);
  if (paths::EqualNoCase(path, base)) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(registry::Update([&](registry::Document& document) -> DWORD {
    if (!document.Exists(path)) return ERROR_FILE_NOT_FOUND;
    auto& keys = document.Keys();
    const std::string below = path + "\\";
    for (const registry::Key& k : keys) {
      if (k.path.size() > below.size() && paths::EqualNoCase(std::string_view(k.path).substr(0, below.size()), below))
        return ERROR_ACCESS_DENIED;
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const registry::Key& k) { return paths::EqualNoCase(k.path, path); }),
               keys.end());
    // The keys on its way stay, as they do on Windows, where each has its
    // own existence; here a key without a section lives only through the
    // keys below it.
    document.Ensure(path.substr(0, path.rfind('\\')));
    return ERROR_SUCCESS;
  }));
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  std::unique_ptr<OpenKey> open;
  {
    std::lock_guard lock(Handles().mutex);
    auto* candidate = reinterpret_cast<OpenKey*>(key);
    if (!Handles().live.erase(candidate)) return ERROR_INVALID_HANDLE;
    open.reset(candidate);
  }
  return ERROR_SUCCESS;
}

}  // namespace win
