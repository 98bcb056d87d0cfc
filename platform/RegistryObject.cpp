// TRegistry over the registry functions; see RegistryObject.h.
#include "platform/RegistryObject.h"

#include "platform/Exceptions.h"

namespace win {

namespace {

// Splits off the leading '\' that makes a key path absolute.
bool IsRelative(std::string& key) {
  if (!key.empty() && key.front() == '\\') {
    key.erase(0, 1);
    return false;
  }
  return true;
}

}  // namespace

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_key_ = root;
}

HKEY TRegistry::BaseKey(bool relative) const {
  return (current_key_ == nullptr || !relative) ? root_key_ : current_key_;
}

bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  std::string path = key;
  const bool relative = IsRelative(path);
  HKEY opened = nullptr;
  if (!can_create || path.empty()) {
    if (RegOpenKeyExA(BaseKey(relative), path.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return false;
  } else if (RegCreateKeyExA(BaseKey(relative), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &opened, nullptr) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to create key " + key);
  }
  if (current_key_ != nullptr && relative) path = current_path_.empty() ? path : current_path_ + '\\' + path;
  CloseKey();
  current_key_ = opened;
  current_path_ = path;
  return true;
}

void TRegistry::CloseKey() {
  if (current_key_ != nullptr) RegCloseKey(current_key_);
  current_key_ = nullptr;
  current_path_.clear();
}

bool TRegistry::CreateKey(const std::string& key) {
  std::string path = key;
  const bool relative = IsRelative(path);
  HKEY created = nullptr;
  if (RegCreateKeyExA(BaseKey(relative), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to create key " + key);
  }
  RegCloseKey(created);
  return true;
}

std::string TRegistry::ReadString(const std::string& name) const {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(current_key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return {};
  }
  std::string value(size, '\0');
  if (RegQueryValueExA(current_key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
  return value;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (RegSetValueExA(current_key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

bool TRegistry::ValueExists(const std::string& name) const {
  DWORD type = REG_NONE;
  DWORD size = 0;
  return RegQueryValueExA(current_key_, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

std::optional<DWORD> TRegistry::ReadInteger(const std::string& name) const {
  DWORD type = REG_NONE;
  BYTE data[4] = {};
  DWORD size = sizeof data;
  if (RegQueryValueExA(current_key_, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4) {
    return std::nullopt;
  }
  return static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
         (static_cast<DWORD>(data[3]) << 24);
}

void TRegistry::WriteInteger(const std::string& name, DWORD value) {
  const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                        static_cast<BYTE>(value >> 24)};
  if (RegSetValueExA(current_key_, name.c_str(), 0, REG_DWORD, data, sizeof data) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

bool TRegistry::DeleteValue(const std::string& name) {
  return current_key_ != nullptr && RegDeleteValueA(current_key_, name.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::string path = key;
  const bool relative = IsRelative(path);
  return !path.empty() && RegDeleteKeyA(BaseKey(relative), path.c_str()) == ERROR_SUCCESS;
}

}  // namespace win
