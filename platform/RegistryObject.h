// TRegistry: the toolkit's registry object, as the wizard uses it. It has a
// root key (HKEY_CURRENT_USER unless set) and at most one open current key;
// a key path is relative to the current key, or to the root when it starts
// with '\' or no key is open. Failures to create a key or write a value
// raise ERegistryException; failures to open or read do not.
#pragma once

#include <optional>
#include <string>

#include "platform/Windows.h"

namespace win {

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_key_; }
  // Closes the current key.
  void SetRootKey(HKEY root);
  // The open key, nullptr when none; its path below the root.
  HKEY CurrentKey() const { return current_key_; }
  const std::string& CurrentPath() const { return current_path_; }

  // Opens `key` ("\" alone opens the root) and makes it the current key.
  // Without `can_create` a missing key gives false and leaves the current key
  // as it was; with it a missing key is created, and a key that cannot be
  // created raises ERegistryException "Failed to create key <key>".
  bool OpenKey(const std::string& key, bool can_create);
  void CloseKey();
  // Creates `key` without opening it; raises "Failed to create key <key>".
  bool CreateKey(const std::string& key);

  // The string value `name` of the current key; empty when the value or the
  // key is missing.
  std::string ReadString(const std::string& name) const;
  // Raises ERegistryException "Failed to set data for '<name>'" when the value
  // cannot be written (also when no key is open).
  void WriteString(const std::string& name, const std::string& value);
  // Whether the current key has a value `name`, of any type.
  bool ValueExists(const std::string& name) const;
  // The number value `name` of the current key; nullopt when it is missing or
  // not a number.
  std::optional<DWORD> ReadInteger(const std::string& name) const;
  // A number value (REG_DWORD); raises as WriteString does.
  void WriteInteger(const std::string& name, DWORD value);
  // Removes a value of the current key; false when it was not there or
  // cannot be removed.
  bool DeleteValue(const std::string& name);
  // Removes `key` (a path as OpenKey takes it) with its values; false when it
  // is missing, has keys below it, or cannot be removed. The current key
  // stays open.
  bool DeleteKey(const std::string& key);

 private:
  // The key that a relative (or, when false, an absolute) path starts from.
  HKEY BaseKey(bool relative) const;

  HKEY root_key_ = HKEY_CURRENT_USER;
  HKEY current_key_ = nullptr;
  std::string current_path_;
};

}  // namespace win
