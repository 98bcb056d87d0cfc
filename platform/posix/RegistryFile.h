// The registry's storage: both hives in one text file of the machine root,
// registry.reg, in the registry export format so a person can read and edit
// it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Velmora]
//   "Install_Path"="C:\\Program Files\\Velmora"
//
// The file is UTF-8 (the ANSI code page here), not UTF-16 as exported on
// Windows. String values escape '\' and '"' with a backslash, and a line break
// inside a value as \n or \r so that every value stays on its line. Values of
// other types are kept as written and rewritten unchanged.
//
// Every change is made under an exclusive flock on registry.lock: the file is
// read afresh, changed, written to a temporary file, flushed to disk and
// renamed over the old one. Readers need no lock: they only ever see a whole
// old file or a whole new one, and a temporary file left by a crash is never
// read (the next change removes it).
//
// A file that does not parse (empty, not text, without the header line, or
// with a line of no known form, as a file cut off mid-line has) is a damaged
// registry, not an empty one: it is never rewritten, and every call that
// reads or changes the registry fails with ERROR_BADDB until a person
// repairs or removes the file. A missing file is a new machine's registry.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Windows.h"

namespace win::registry {

struct Value {
  std::string name;  // empty for the key's default value ("@")
  bool is_string = true;
  std::string text;  // the string, or the raw text after '=' of another type
};

struct Key {
  std::string path;  // "HKEY_LOCAL_MACHINE\Software\Velmora"
  std::vector<Value> values;
};

// The parsed file. Key paths and value names match without regard to case.
class Document {
 public:
  // The key's own section, nullptr when it has none.
  Key* Find(std::string_view path);
  // A key exists when it has a section or a descendant has one; the hive
  // roots always exist.
  bool Exists(std::string_view path) const;
  // The key's section, appended when missing.
  Key& Ensure(std::string_view path);
  static const Value* FindValue(const Key& key, std::string_view name);
  static void SetString(Key& key, std::string_view name, std::string_view text);

  std::vector<Key>& Keys() { return keys_; }
  const std::vector<Key>& Keys() const { return keys_; }

 private:
  std::vector<Key> keys_;
};

// The document of a registry file's text; false when the text is not a
// registry file (the cases above).
bool Parse(std::string_view text, Document& document);
std::string Serialize(const Document& document);

// The registry file of the current machine root.
std::filesystem::path FilePath();

// The registry as it is on disk now; created with its first-use contents
// when missing. ERROR_SUCCESS, ERROR_BADDB for a damaged file, or the error
// that prevented reading.
DWORD Load(Document& document);

// Applies `change` to the registry as it is on disk, under the lock, and
// saves the result atomically when `change` returns ERROR_SUCCESS. Returns
// the change's error or the error of the save; ERROR_BADDB, without calling
// `change`, when the file on disk is damaged.
DWORD Update(const std::function<DWORD(Document&)>& change);

}  // namespace win::registry
